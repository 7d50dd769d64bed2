/*
 * Checks the Hasher and sha256_hex against the standard MD5 and SHA-256 values for the empty input
 * and "abc", and checks that to_hex writes each byte as two lowercase hex digits.
 */
#include "digest/digest.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Digest, KnownDigestsOfKnownInputs) {
    digest::Hasher empty_md5(digest::Algorithm::md5);
    EXPECT_EQ(empty_md5.hex(), "d41d8cd98f00b204e9800998ecf8427e");
    // Feeding "a" and then "bc" must give the same digest as "abc" in one piece.
    digest::Hasher pieces(digest::Algorithm::md5);
    pieces.update("a");
    pieces.update("bc");
    EXPECT_EQ(pieces.hex(), "900150983cd24fb0d6963f7d28e17f72");  // MD5("abc")
    EXPECT_EQ(digest::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The literal holds a NUL byte, so its length of 4 is given explicitly.
    EXPECT_EQ(digest::to_hex(std::string("\x00\x0f\xf0\xff", 4)), "000ff0ff");
}

}  // namespace
