// OpenSSL's libcrypto, loaded at the first call.
#include "platform/on_demand/on_demand_table.h"

// EVP_CIPHER_fetch, OSSL_LIB_CTX_new and OSSL_PROVIDER_load came with OpenSSL 3, so this list and
// the soname below belong together.
#define VBX_ON_DEMAND_SYMBOLS(X) X(EVP_CIPHER_CTX_ctrl) X(EVP_CIPHER_CTX_free) X(EVP_CIPHER_CTX_new) \
  X(EVP_CIPHER_CTX_set_padding) X(EVP_CIPHER_fetch) X(EVP_CipherInit_ex) X(EVP_CipherUpdate) X(EVP_DecodeBlock) \
  X(EVP_DecryptFinal_ex) X(EVP_DecryptInit_ex) X(EVP_DecryptUpdate) X(EVP_DigestFinal_ex) X(EVP_DigestInit_ex) \
  X(EVP_DigestUpdate) X(EVP_EncodeBlock) X(EVP_EncryptFinal_ex) X(EVP_EncryptInit_ex) X(EVP_EncryptUpdate) \
  X(EVP_MD_CTX_copy_ex) X(EVP_MD_CTX_free) X(EVP_MD_CTX_new) X(EVP_aes_256_gcm) X(EVP_md5) X(EVP_sha1) X(HMAC) \
  X(OPENSSL_init_crypto) X(OSSL_LIB_CTX_new) X(OSSL_PROVIDER_load) X(RAND_bytes)
// No set-up function is given: libcrypto initialises itself when first used.
VBX_ON_DEMAND_LIBRARY("libcrypto.so.3", nullptr)
