-- Builds the Ardour test's session with Ardour's own hands: a stereo track, a region
-- recorded on it from the dummy backend (run.sh then writes the test material into the
-- region's files), Halvorn as the track's first plug-in with the settings in
-- HALVORN_DAW_PARAMETERS ("index=normalised ..."), saved.

local function check (condition, message)
    if not condition then
        print ("build-session: " .. message)
        os.exit (1)
    end
end

local dir = os.getenv ("HALVORN_DAW_DIR")
local name = os.getenv ("HALVORN_DAW_NAME")
local seconds = tonumber (os.getenv ("HALVORN_DAW_SECONDS") or "3")
check (dir and name, "HALVORN_DAW_DIR and HALVORN_DAW_NAME must be set")

AudioEngine:set_backend ("None (Dummy)", "", "")
check (create_session (dir, name, 44100), "cannot create a session in " .. dir)

local tracks = Session:new_audio_track (2, 2, nil, 1, "Material", ARDOUR.PresentationInfo.max_order,
                                        ARDOUR.TrackMode.Normal, true, false)
check (tracks:size () == 1, "cannot add a track")
local track = tracks:front ()

track:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
Session:maybe_enable_record (false)
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (math.floor (seconds * 1000000))
Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)

for _ = 1, 100 do
    if not Session:transport_rolling () then break end
    ARDOUR.LuaAPI.usleep (100000)
end

track:rec_enable_control ():set_value (0, PBD.GroupControlDisposition.NoGroup)
check (track:playlist ():region_list ():size () == 1, "the recording made no region")

local plugin = ARDOUR.LuaAPI.new_plugin (Session, "Halvorn", ARDOUR.PluginType.VST3, "")
check (not plugin:isnil (), "Ardour does not know the Halvorn VST3")
check (track:add_processor_by_index (plugin, 0, nil, true) == 0, "cannot add Halvorn to the track")

for index, value in (os.getenv ("HALVORN_DAW_PARAMETERS") or ""):gmatch ("(%d+)=([%d.]+)") do
    check (ARDOUR.LuaAPI.set_processor_param (plugin, tonumber (index), tonumber (value)),
           "cannot set parameter " .. index)
end

print ("build-session: latency " .. plugin:signal_latency () .. " samples")
Session:save_state ("", false, false, false, false, false)
close_session ()
