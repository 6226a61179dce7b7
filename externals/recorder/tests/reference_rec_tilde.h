// The recorder as it was before its core was taken out of the Pd glue, frozen: the
// reference that the equivalence test holds velkor_rec~ against. It registers the class
// "reference_rec~", with the inlets, outlets and messages of velkor_rec~, and keeps its
// autosave file in a stdio stream as it did then.
#pragma once

#include <m_pd.h>

// Registers "reference_rec~" (call once per host reset, like a setup function).
void reference_rec_tilde_setup();

// Hands what the reference's stream holds to the system, so that its file can be read.
void reference_rec_tilde_flush(t_object* x);
