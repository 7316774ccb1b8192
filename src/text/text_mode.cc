#include "text/text_mode.h"

#include "base/byte_block.h"
#include "text/text_buffer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace splyce {
namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr char END_OF_TEXT = 0x1A;

// Squeezes out every CR in [p, p + n); returns the bytes left. Works in
// place in one pass, 16 or 32 bytes at a time where the CPU allows.
int64_t drop_carriage_returns(char* p, int64_t n) {
  const char* end = p + n;
  char* cr = static_cast<char*>(std::memchr(p, CR, static_cast<std::size_t>(n)));
  if (cr == nullptr) return n;
  char* out = cr;
  const char* in = cr + 1;
#if defined(__SSE2__)
  // Line by line until the output trails the input by two whole blocks, so
  // that no full store reaches input not yet read.
  while (in < end && in - out < 32) {
    const char* next_cr = static_cast<const char*>(std::memchr(in, CR, static_cast<std::size_t>(end - in)));
    const std::size_t kept = static_cast<std::size_t>((next_cr == nullptr ? end : next_cr) - in);
    std::memmove(out, in, kept);
    out += kept;
    in += kept;
    if (next_cr == nullptr) break;
    ++in;
  }
  const __m128i crs = _mm_set1_epi8(CR);
  while (end - in >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, crs)));
    // Two blocks at once once the output trails far enough behind.
    const bool pair = end - in >= 32 && in - out >= 32;
    if (pair) {
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
      mask |= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(next, crs))) << 16;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), next);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
    if (mask == 0) {
      out += pair ? 32 : 16;
      in += pair ? 32 : 16;
    } else {
      // Keep the bytes before the first CR; the next block starts after it.
      const int first = __builtin_ctz(mask);
      out += first;
      in += first + 1;
    }
  }
#endif
  while (in < end) {
    *out = *in;
    out += *in++ != CR;
  }
  return out - p;
}

// Copies [in, end) to out with every LF turned into CR LF; out has room for
// the bytes and one CR per LF. Returns the end of the output.
char* expand_line_feeds(const char* in, const char* end, char* out) {
#if defined(__SSE2__)
  const char* const start = in;
  // A full block is stored even when only its head counts: the output always
  // has at least as much room left as the input has bytes.
  const __m128i lfs = _mm_set1_epi8(LF);
  while (end - in >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lfs)));
    const bool pair = end - in >= 32;
    if (pair) {
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
      mask |= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(next, lfs))) << 16;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), next);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
    if (mask == 0) {
      out += pair ? 32 : 16;
      in += pair ? 32 : 16;
    } else {
      const int first = __builtin_ctz(mask);
      out[first] = CR;
      out[first + 1] = LF;
      out += first + 2;
      in += first + 1;
    }
  }
  if (in < end && end - start >= 16) {
    // The last whole block of the input: when it holds no LF, the bytes of it
    // already written went out unchanged and may be written again with the
    // rest in one store.
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(block, lfs)) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out - (16 - (end - in))), block);
      return out + (end - in);
    }
  }
#endif
  for (; in < end; ++in) {
    if (*in == LF) *out++ = CR;
    *out++ = *in;
  }
  return out;
}

// Reads are taken in pieces of this size.
constexpr int64_t READ_PIECE = int64_t{1} << 20;
// Texts up to half this size go out in one write; larger ones in pieces of
// about this size, small enough to stay in the CPU's caches.
constexpr std::size_t WRITER_BUFFER = std::size_t{1} << 20;
// Pieces shorter than this wait for the next write rather than being split.
constexpr std::size_t SMALL_PIECE = 4096;

}  // namespace

int32_t read_text(FileSystem& files, TextInput& input, char* dst, int32_t count) {
  int64_t delivered = 0;
  while (!input.met_end_of_text && delivered < count) {
    // Reads all that is still wanted, in pieces that are translated while
    // they are still in the CPU's caches.
    const int64_t wanted = count - delivered;
    int64_t raw = 0;
    int64_t kept = 0;
    bool ended = false;
    while (raw < wanted && !ended && !input.met_end_of_text) {
      char* piece = dst + delivered + kept;
      const int64_t size = std::min(READ_PIECE, wanted - raw);
      int64_t got = 0;
      input.failure = files.read(input.file, piece, size, got);
      if (!input.failure) return -1;
      raw += got;
      ended = got < size;
      if (const void* mark = std::memchr(piece, END_OF_TEXT, static_cast<std::size_t>(got))) {
        input.met_end_of_text = true;
        got = static_cast<const char*>(mark) - piece;
      }
      if (!input.met_end_of_text && raw == wanted && got > 0 && piece[got - 1] == CR) {
        // A CR at the end of the read may start a CR LF pair: take one more byte in its place.
        int64_t extra = 0;
        input.failure = files.read(input.file, piece + got - 1, 1, extra);
        if (!input.failure) return -1;
        if (extra == 1 && piece[got - 1] == END_OF_TEXT) {
          input.met_end_of_text = true;
          --got;
        }
      }
      kept += drop_carriage_returns(piece, got);
    }
    delivered += kept;
    if (kept > 0 || ended) break;
  }
  return static_cast<int32_t>(delivered);
}

void TextWriter::begin(FileSystem& files, FileHandle& file, Sha256* digest) {
  files_ = &files;
  file_ = &file;
  digest_ = digest;
  used_ = 0;
  written_ = {};
  if (!buffer_) {
    buffer_ = try_byte_block(WRITER_BUFFER);
    if (!buffer_) written_ = SysResult::failed(0);
  }
}

void TextWriter::put(const char* bytes, int64_t count) {
  const char* in = bytes;
  std::size_t left = count > 0 ? static_cast<std::size_t>(count) : 0;
  while (left > 0 && written_) {
    // Each input byte takes at most two bytes of output.
    const std::size_t fits = (WRITER_BUFFER - used_) / 2;
    if (fits < std::min(left, SMALL_PIECE)) {
      flush();
      continue;
    }
    const std::size_t take = std::min(left, fits);
    if (keep_line_feeds_) {
      std::memcpy(buffer_.get() + used_, in, take);
      used_ += take;
    } else {
      used_ = static_cast<std::size_t>(expand_line_feeds(in, in + take, buffer_.get() + used_) - buffer_.get());
    }
    in += take;
    left -= take;
  }
}

void TextWriter::flush() {
  if (written_ && used_ > 0) {
    if (digest_ != nullptr) digest_->update(buffer_.get(), used_);
    written_ = files_->write(*file_, buffer_.get(), static_cast<int64_t>(used_));
  }
  used_ = 0;
}

SysResult TextWriter::finish() {
  flush();
  return std::exchange(written_, SysResult());
}

}  // namespace splyce
