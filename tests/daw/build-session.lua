-- Builds the Ardour test's session with Ardour's own hands: a stereo track holding one
-- region of exactly HALVORN_DAW_SECONDS, bounced offline from the empty track (run.sh then
-- writes the test material into the region's files), Halvorn as the track's first plug-in
-- with the settings in HALVORN_DAW_PARAMETERS ("index=normalised ..."), saved. Nothing runs
-- in real time, so the region and the session range come out the same on every machine.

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

local length = math.floor (seconds * 44100)
local region = track:bounce_range (0, length, ARDOUR.InterThreadInfo (), ARDOUR.LuaAPI.nil_proc (), false, "material")
check (not region:isnil () and region:length ():samples () == length, "cannot bounce a region of " .. length .. " samples")

-- Ardour moves the session range to cover a region only when it arrives through one of
-- the editing operations that do so, such as this one.
local playlist = track:playlist ()
Session:begin_reversible_command ("insert region")
playlist:to_stateful ():clear_changes ()
playlist:add_region (region, Temporal.timepos_t (0), 1, false, 0, 0, false)
Session:add_stateful_diff_command (playlist:to_statefuldestructible ())
Session:commit_reversible_command (nil)
check (playlist:region_list ():size () == 1, "the region is not on the track")

local range = Session:locations ():session_range_location ()
check (range and range:start ():samples () == 0 and range:_end ():samples () == length,
       "the session range does not span the region")

local plugin = ARDOUR.LuaAPI.new_plugin (Session, "Halvorn", ARDOUR.PluginType.VST3, "")
check (not plugin:isnil (), "Ardour does not know the Halvorn VST3")
check (track:add_processor_by_index (plugin, 0, nil, true) == 0, "cannot add Halvorn to the track")

-- Ardour also finds VST3 bundles installed on the machine; it must have taken the one
-- under test.
local loaded = plugin:to_insert ():plugin (0):get_info ().path
local expected = os.getenv ("HALVORN_DAW_MODULE")
print ("build-session: loaded " .. loaded)
check (expected and loaded == expected, "Ardour loaded " .. loaded .. ", not " .. tostring (expected))

for index, value in (os.getenv ("HALVORN_DAW_PARAMETERS") or ""):gmatch ("(%d+)=([%d.]+)") do
    check (ARDOUR.LuaAPI.set_processor_param (plugin, tonumber (index), tonumber (value)),
           "cannot set parameter " .. index)
end

print ("build-session: latency " .. plugin:signal_latency () .. " samples")
Session:save_state ("", false, false, false, false, false)
close_session ()
