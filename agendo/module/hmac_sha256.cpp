// The digest's own functions are marked deprecated in OpenSSL 3 in favour of EVP (see the
// header for why EVP does not suit a static program); they stay part of libcrypto.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "agendo/module/hmac_sha256.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <iterator>

namespace tessaro::agendo {

namespace {

constexpr std::size_t kBlockBytes = 64;

template <typename... Pieces>
Sha256Digest digest_of(const Pieces&... pieces) {
  Sha256Digest digest{};
  SHA256_CTX context;
  SHA256_Init(&context);
  (SHA256_Update(&context, std::data(pieces), std::size(pieces)), ...);
  SHA256_Final(digest.data(), &context);
  OPENSSL_cleanse(&context, sizeof context);
  return digest;
}

}  // namespace

Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::initializer_list<std::string_view> pieces) {
  // A key longer than a block is replaced by its digest; a shorter one is padded with zeros.
  std::array<std::uint8_t, kBlockBytes> block{};
  if (key.size() > kBlockBytes) {
    const Sha256Digest short_key = digest_of(key);
    std::copy(short_key.begin(), short_key.end(), block.begin());
  } else {
    std::copy(key.begin(), key.end(), block.begin());
  }
  std::array<std::uint8_t, kBlockBytes> inner_pad, outer_pad;
  for (std::size_t i = 0; i < kBlockBytes; ++i) {
    inner_pad[i] = block[i] ^ 0x36;
    outer_pad[i] = block[i] ^ 0x5c;
  }

  Sha256Digest inner{};
  SHA256_CTX context;
  SHA256_Init(&context);
  SHA256_Update(&context, inner_pad.data(), inner_pad.size());
  for (const std::string_view piece : pieces) SHA256_Update(&context, piece.data(), piece.size());
  SHA256_Final(inner.data(), &context);
  OPENSSL_cleanse(&context, sizeof context);

  const Sha256Digest mac = digest_of(outer_pad, inner);
  OPENSSL_cleanse(block.data(), block.size());
  OPENSSL_cleanse(inner_pad.data(), inner_pad.size());
  OPENSSL_cleanse(outer_pad.data(), outer_pad.size());
  return mac;
}

bool same_bytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace tessaro::agendo
