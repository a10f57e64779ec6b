// SHA-256 gives the standard's digests through either system library (OpenSSL here, CNG on
// Windows), whole or fed in pieces, so stores and digests written on one system read on the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "digest/sha256.h"

namespace {

using kolvane::Sha256;
using kolvane::sha256_hex;

TEST(Sha256, StandardDigestsWholeAndInPieces) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 16));
        EXPECT_EQ(sha256_hex(reinterpret_cast<const std::uint8_t*>(c.input.data()), c.input.size()), c.digest);
        Sha256 pieces;
        for (std::size_t at = 0; at < c.input.size(); at += 4099)
            pieces.add(c.input.data() + at, std::min<std::size_t>(4099, c.input.size() - at));
        pieces.add(nullptr, 0);
        EXPECT_EQ(pieces.hex(), c.digest);
    }
}

}  // namespace
