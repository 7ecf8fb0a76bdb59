#include "listing/line_sink.h"

namespace {

// The walk's bytes go to a file or a redirected stream in buffers of about this size; a small
// listing's in smaller ones, which it makes few enough of to cost no time.
constexpr std::size_t kHandOverBytes = std::size_t{1} << 20;
constexpr std::size_t kSmallHandOverBytes = std::size_t{256} << 10;

}  // namespace

void attachLineSink(LineSink& sink, OutputWriter& writer) {
  sink.out.encoding = listingEncodingOf(writer);
  sink.writer = &writer;
  sink.out.smallBlocks = writer.smallBuffers;
  sink.handOverAt = !takesLargeBuffers(writer) ? 1 : writer.smallBuffers ? kSmallHandOverBytes : kHandOverBytes;
}

void passOn(LineSink& sink) {
  if (sink.writer != nullptr && listingBytesHeld(sink.out) >= sink.handOverAt) {
    writeListing(*sink.writer, sink.out);
  }
}

void passOnAll(LineSink& sink) {
  if (sink.writer != nullptr) writeListing(*sink.writer, sink.out);
}
