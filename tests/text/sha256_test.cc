/*
 * Checks the Sha256 hasher against published digests, and checks that the same million bytes fed
 * in pieces of varying size give the same length and digest as feeding them whole.
 */
#include "text/sha256.h"

#include <gtest/gtest.h>

namespace splyce {
namespace {

std::string digest(const std::string& text) {
  Sha256 sha;
  sha.update(text.data(), text.size());
  return sha.hex();
}

// The published test vectors, and a long text fed in uneven pieces.
TEST(Sha256Test, KnownDigests) {
  EXPECT_EQ(digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(digest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  const std::string million(1'000'000, 'a');
  EXPECT_EQ(digest(million), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  Sha256 pieces;
  // Piece sizes follow step * 3 % 1000 + 1, so they run 1, 4, 13, 40, 121, 364, 93 and so on,
  // always between 1 and 1000; the min trims the last piece to what is left.
  for (std::size_t at = 0, step = 1; at < million.size(); at += step, step = step * 3 % 1000 + 1) {
    pieces.update(million.data() + at, std::min(step, million.size() - at));
  }
  EXPECT_EQ(pieces.length(), million.size());
  EXPECT_EQ(pieces.hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
}  // namespace splyce
