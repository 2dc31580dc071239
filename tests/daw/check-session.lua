-- Loads the saved session again, as a user reopening it would, and prints Halvorn's
-- parameters as Ardour got them back from the plug-in; fails when any differs from
-- HALVORN_DAW_PARAMETERS. Then saves the session again, so that the next export runs on
-- a state that has been through a restore and a save.

local function check (condition, message)
    if not condition then
        print ("check-session: " .. message)
        os.exit (1)
    end
end

local dir = os.getenv ("HALVORN_DAW_DIR")
local name = os.getenv ("HALVORN_DAW_NAME")
check (dir and name, "HALVORN_DAW_DIR and HALVORN_DAW_NAME must be set")

AudioEngine:set_backend ("None (Dummy)", "", "")
check (load_session (dir, name), "cannot load " .. dir)

local route = Session:route_by_name ("Material")
check (not route:isnil (), "the session has no track called Material")
local plugin = route:nth_plugin (0)
check (not plugin:isnil () and plugin:display_name ():find ("Halvorn"), "Halvorn is not the track's first plug-in")
print ("check-session: latency " .. plugin:signal_latency () .. " samples, the track's " .. route:signal_latency ())

for index, value in (os.getenv ("HALVORN_DAW_PARAMETERS") or ""):gmatch ("(%d+)=([%d.]+)") do
    local restored = ARDOUR.LuaAPI.get_processor_param (plugin, tonumber (index))
    print (string.format ("check-session: parameter %s restored as %.7f (set to %s)", index, restored, value))
    check (math.abs (restored - tonumber (value)) < 1e-6, "parameter " .. index .. " did not come back")
end

Session:save_state ("", false, false, false, false, false)
close_session ()
