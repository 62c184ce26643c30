ardour {
	["type"]    = "dsp",
	name        = "Held Note",
	category    = "Utility",
	license     = "MIT",
	author      = "Murmex2",
	description = [[Starts one note whenever the transport starts rolling and never ends it: a held note without a MIDI region, for headless export checks.]]
}

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 }, }
end

local wasRolling = false

function dsp_run (_, _, n_samples)
	local rolling = Session:transport_rolling ()
	local i = 1

	for _, event in pairs (midiin) do
		midiout[i] = event
		i = i + 1
	end

	if rolling and not wasRolling then
		midiout[i] = { time = 1, data = { 0x90, 69, 100 } }
	end

	wasRolling = rolling
end
