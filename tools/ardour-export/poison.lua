ardour {
	["type"]    = "dsp",
	name        = "Poison Block Start",
	category    = "Utility",
	license     = "MIT",
	author      = "Murmex2",
	description = [[Overwrites the first two right-channel samples of every cycle with a chosen value (NaN, infinities, values at or past full scale): shows what the export makes of each.]]
}

local values = { 0 / 0, -1 / 0, 1 / 0, -1.0, -1.5, -1.0e6, -3.0e9, 1.5 }

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 }, }
end

function dsp_params ()
	return { { ["type"] = "input", name = "Value", min = 0, max = 8, default = 0, integer = true } }
end

function dsp_run (ins, outs, n_samples)
	local ctrl = CtrlPorts:array ()
	for c = 1, 2 do
		if ins[c] ~= outs[c] then
			ARDOUR.DSP.copy_vector (outs[c], ins[c], n_samples)
		end
	end
	local which = math.floor (ctrl[1])
	if which >= 1 and which <= #values and n_samples >= 2 then
		local right = outs[2]:array ()
		right[1] = values[which]
		right[2] = values[which]
	end
end
