#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "platform/crypto.h"

namespace vq::platform {

namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

constexpr std::size_t kPublicKeySize = 32;
constexpr std::size_t kSignatureSize = 64;

const unsigned char* Bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

bool Ed25519Verify(std::string_view public_key, std::string_view message, std::string_view signature) {
  if (public_key.size() != kPublicKeySize || signature.size() != kSignatureSize) return false;
  Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, Bytes(public_key), public_key.size()));
  Context ctx(EVP_MD_CTX_new());
  if (!key || !ctx) return false;
  // Ed25519 is a one-shot signature: no digest is named and the whole message goes in at once.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), Bytes(signature), signature.size(), Bytes(message), message.size()) == 1;
}

Result<Ed25519Signature> Ed25519Sign(std::string_view private_key_pem, std::string_view message) {
  std::unique_ptr<BIO, BioFree> bio(
      BIO_new_mem_buf(private_key_pem.data(), static_cast<int>(private_key_pem.size())));
  if (!bio) return Error::New("out of memory");
  Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
    return Error::New("not an Ed25519 private key in PEM form");

  Ed25519Signature out;
  out.public_key.resize(kPublicKeySize);
  std::size_t public_size = out.public_key.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(out.public_key.data()),
                                  &public_size) != 1 ||
      public_size != kPublicKeySize) {
    return Error::New("cannot read the public half of the key");
  }
  Context ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return Error::New("cannot start signing");
  }
  out.signature.resize(kSignatureSize);
  std::size_t signature_size = out.signature.size();
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(out.signature.data()), &signature_size,
                     Bytes(message), message.size()) != 1 ||
      signature_size != kSignatureSize) {
    return Error::New("signing failed");
  }
  return out;
}

}  // namespace vq::platform
