#pragma once

// What the LV2 and CLAP wrappers are told about the instrument. The LV2 URI
// (given by the build) and the CLAP id are how hosts find it in their
// sessions: they never change.
#define DISTRHO_PLUGIN_NAME "Murmex2"
#define DISTRHO_PLUGIN_CLAP_ID "com.halvenor.murmex2"
#define DISTRHO_PLUGIN_CLAP_FEATURES "instrument", "synthesizer", "mono", "stereo"
#define DISTRHO_PLUGIN_LV2_CATEGORY "lv2:InstrumentPlugin"

#define DISTRHO_PLUGIN_IS_SYNTH 1
#define DISTRHO_PLUGIN_NUM_INPUTS 0
#define DISTRHO_PLUGIN_NUM_OUTPUTS 2
#define DISTRHO_PLUGIN_WANT_MIDI_INPUT 1
#define DISTRHO_PLUGIN_WANT_PROGRAMS 0
#define DISTRHO_PLUGIN_WANT_STATE 1
#define DISTRHO_PLUGIN_WANT_FULL_STATE 1
#define DISTRHO_PLUGIN_IS_RT_SAFE 1

// The panel is the JUCE editor, put into the host's window by the UI; a host
// may resize that window, and the editor takes the zoom that fits it.
#define DISTRHO_PLUGIN_HAS_UI 1
#define DISTRHO_PLUGIN_HAS_EMBED_UI 1
#define DISTRHO_PLUGIN_HAS_EXTERNAL_UI 1
#define DISTRHO_PLUGIN_WANT_DIRECT_ACCESS 1
#define DISTRHO_UI_USER_RESIZABLE 1
#define DISTRHO_UI_DEFAULT_WIDTH 900
#define DISTRHO_UI_DEFAULT_HEIGHT 690
