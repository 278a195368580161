// A self-signed certificate for 127.0.0.1, with its key, for the tests' loopback https sites.
#pragma once

#include <gio/gio.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace embed {

// The caller owns the returned reference; it is null if GIO cannot parse the PEM.
inline GTlsCertificate* MakeCertificate() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* x = X509_new();
  // The field counts from zero: 2 means X.509 v3, which the extension below needs.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  X509_gmtime_adj(X509_getm_notBefore(x), -60);
  X509_gmtime_adj(X509_getm_notAfter(x), 3600);
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(x, name);
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
  // TLS clients match an IP address host against this entry, not a DNS name.
  X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
  X509_add_ext(x, san, -1);
  X509_EXTENSION_free(san);
  // The signature covers every field set above, so it comes last.
  X509_sign(x, key, EVP_sha256());
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, x);
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* pem = nullptr;
  // pem points into bio's own buffer without a terminating null, so n goes along and bio is freed
  // only after parsing.
  long n = BIO_get_mem_data(bio, &pem);
  GTlsCertificate* cert = g_tls_certificate_new_from_pem(pem, n, nullptr);
  BIO_free(bio);
  X509_free(x);
  EVP_PKEY_free(key);
  return cert;
}

}  // namespace embed
