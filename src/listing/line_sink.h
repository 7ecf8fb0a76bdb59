#pragma once
// Where a composer puts the listing's bytes: a buffer of its own, in the run's encoding, handed to
// the writer in large pieces (the walk's), or gathered for another thread to write (a batch's).
#include <cstddef>

#include "output/listing_bytes.h"
#include "output/writer.h"

struct LineSink {
  ListingBytes out;
  OutputWriter* writer = nullptr;  ///< null: the bytes are a batch's, which the walk writes
  std::size_t handOverAt = 0;      ///< `out` goes to the writer once it holds this many bytes
};

/// A sink that hands its bytes to `writer`: in large buffers where the writer takes them so, else
/// as soon as they are composed.
void attachLineSink(LineSink& sink, OutputWriter& writer);

/// Hands the bytes to the writer once there are enough of them.
void passOn(LineSink& sink);

/// Hands every byte to the writer.
void passOnAll(LineSink& sink);
