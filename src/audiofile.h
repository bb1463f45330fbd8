// Sound and music files checked before the mixer sees them. The engine plays
// WAV (uncompressed PCM, 8 or 16 bits, mono or stereo) and Ogg Vorbis (mono
// or stereo), told apart by their content. A WAV file's chunks, format,
// channels, rate, block alignment, bits and data length (against the file's
// length) are checked here; an Ogg file's identification header (channels and
// rate) is checked here and the rest by its own decoder. Rates must lie
// within a factor of 64 of the mixer's rate, the range its converter handles.
#pragma once

#include <cstddef>

// ---- Types -----------------------------------------------------------------

// What the mixer plays: its output rate in Hz and channel count.
struct MixerFormat {
    int rate;
    int channels;
};

// ---- Operations ------------------------------------------------------------

// Checks the file `path` for the mixer `mix`: 1 when it may be handed to the
// mixer, else 0 with the reason (no full stop) in why[n]. A file that cannot
// be opened gives 1: the mixer's own error then says so, as it always has.
int audiofile_check(const char *path, const MixerFormat &mix, char *why, size_t n);
// The same for a file held in memory.
int audiofile_check_mem(const unsigned char *b, size_t len, const MixerFormat &mix, char *why,
                        size_t n);
