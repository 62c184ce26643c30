-- Lists the instrument's presets in Ardour's own preset list, loads one by its
-- label into a fresh instance on a MIDI track, prints every parameter Ardour
-- then shows and saves the session. Run by ardour-presets.sh through ardour7-lua.

local function env (name)
	local v = os.getenv (name)
	assert (v ~= nil and v ~= "", "missing " .. name)
	return v
end

local format = env ("MURMEX2_FORMAT")
local id = env ("MURMEX2_ID")
local label = env ("MURMEX2_PRESET")
local type = format == "VST3" and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2

local function say (...)
	print (...)
	io.stdout:flush ()
end

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend, "no Dummy backend")
backend:set_sample_rate (48000)
backend:set_buffer_size (1024)
assert (create_session (env ("MURMEX2_SESSION_DIR"), "presets", 48000), "could not create the session")

for info in ARDOUR.LuaAPI.list_plugins ():iter () do
	if info.unique_id == id and info.type == type then
		local count = 0
		for _ in info:get_presets ():iter () do count = count + 1 end
		say ("listed", count)
	end
end

local tracks = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
                                      ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2),
                                      true, ARDOUR.PluginInfo (), nil, nil, 1, format,
                                      ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
local proc = ARDOUR.LuaAPI.new_plugin (Session, id, type, "")
assert (not proc:isnil (), "Ardour does not know " .. format .. " " .. id)
tracks:front ():add_processor_by_index (proc, 0, nil, true)

local plugin = proc:to_insert ():plugin (0)
local preset = plugin:preset_by_label (label)
assert (preset and preset.valid, "no preset labelled " .. label)
say ("loading", preset.uri)
assert (plugin:load_preset (preset), "the preset does not load")
say ("loaded", plugin:last_preset ().label)

local automatable = proc:to_automatable ()
for param in automatable:all_automatable_params ():iter () do
	local control = automatable:automation_control (param, false)
	if not control:isnil () and param:type () == ARDOUR.AutomationType.PluginAutomation then
		say ("value", control:name (), control:get_value ())
	end
end

Session:save_state ("", false, false, false, false, false)
close_session ()
