-- Builds a session with one MIDI track: the held-note generator, then the LV2
-- instrument given by URI. Sets one of its parameters and exports the same
-- range to 16-bit WAV several times. Run by ardour-export.sh through ardour7-lua.

local function env (name, default)
	local v = os.getenv (name)
	if v == nil or v == "" then
		if default == nil then error ("missing " .. name) end
		return default
	end
	return v
end

local uri = env ("MURMEX2_URI")
local dir = env ("MURMEX2_SESSION_DIR")
local out = env ("MURMEX2_EXPORT_DIR")
local runs = tonumber (env ("MURMEX2_RUNS", "1"))
local firstRun = tonumber (env ("MURMEX2_FIRST_RUN", "1"))
local seconds = tonumber (env ("MURMEX2_SECONDS", "2"))
local rate = tonumber (env ("MURMEX2_RATE", "48000"))
local block = tonumber (env ("MURMEX2_BLOCK", "2048"))
local paramName = env ("MURMEX2_PARAM", "Filter Drive")
local paramValue = tonumber (env ("MURMEX2_VALUE", "1"))
-- "WAV @ session-rate": 16-bit WAV, shaped dither, no normalising.
local preset = env ("MURMEX2_PRESET", "75969a1c-3133-4694-864b-a1fa50e43348")

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend, "no Dummy backend")
backend:set_sample_rate (rate)
backend:set_buffer_size (block)

local s = create_session (dir, "glitch", rate)
assert (s, "could not create the session")

local tracks = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
                                      ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2),
                                      true, ARDOUR.PluginInfo (), nil, nil, 1, "Instrument",
                                      ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
local track = tracks:front ()
assert (track, "no track")

local note = ARDOUR.LuaAPI.new_luaproc (Session, "Held Note")
assert (not note:isnil (), "the Held Note script is not on Ardour's script path")
track:add_processor_by_index (note, 0, nil, true)

local instrument = ARDOUR.LuaAPI.new_plugin (Session, uri, ARDOUR.PluginType.LV2, "")
assert (not instrument:isnil (), "no LV2 plug-in " .. uri)
track:add_processor_by_index (instrument, 1, nil, true)

-- For checking the checker: a stage after the instrument that writes a chosen
-- value (see poison.lua) over the first two right samples of every cycle.
local poison = tonumber (env ("MURMEX2_POISON", "0"))
if poison > 0 then
	local p = ARDOUR.LuaAPI.new_luaproc (Session, "Poison Block Start")
	assert (not p:isnil (), "the Poison Block Start script is not on Ardour's script path")
	track:add_processor_by_index (p, 2, nil, true)
	ARDOUR.LuaAPI.set_processor_param (p, 0, poison)
	print ("poisoning with value " .. poison)
	io.stdout:flush ()
end

-- The parameter is one of the instrument's control ports, found by the name
-- Ardour shows for it.
local found = false
local automatable = instrument:to_automatable ()
for param in automatable:all_automatable_params ():iter () do
	local control = automatable:automation_control (param, false)
	if not control:isnil () and param:type () == ARDOUR.AutomationType.PluginAutomation then
		if os.getenv ("MURMEX2_LIST") then print ("control", param:id (), control:name ()) end
		if control:name () == paramName then
			control:set_value (paramValue, PBD.GroupControlDisposition.NoGroup)
			print (string.format ("set %s (port %d) to %g, reads %g", paramName, param:id (), paramValue, control:get_value ()))
			found = true
		end
	end
end
assert (found or paramName == "-", "no control port named " .. paramName)

Session:save_state ("", false, false, false, false, false)

local length = math.floor (seconds * rate)
for run = firstRun, firstRun + runs - 1 do
	local e = Session:simple_export ()
	assert (e:set_preset (preset), "no export preset " .. preset)
	e:set_range (0, length)
	e:set_folder (out)
	e:set_name (string.format ("run-%03d", run))
	assert (e:run_export (), "export " .. run .. " failed")
	print ("exported run " .. run)
	io.stdout:flush ()
end

close_session ()
