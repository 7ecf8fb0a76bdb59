#include "listing/line_sink.h"

namespace {

// The walk's bytes go to a file or a redirected stream in buffers of about this size.
constexpr std::size_t kHandOverBytes = std::size_t{1} << 20;

}  // namespace

void attachLineSink(LineSink& sink, OutputWriter& writer) {
  sink.out.encoding = listingEncodingOf(writer);
  sink.writer = &writer;
  sink.handOverAt = takesLargeBuffers(writer) ? kHandOverBytes : 1;
}

void passOn(LineSink& sink) {
  if (sink.writer != nullptr && listingBytesHeld(sink.out) >= sink.handOverAt) {
    writeListing(*sink.writer, sink.out);
  }
}

void passOnAll(LineSink& sink) {
  if (sink.writer != nullptr) writeListing(*sink.writer, sink.out);
}
