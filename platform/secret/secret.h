// Per-user protection of small secrets (the remembered login password): AES-256-GCM with a
// random key kept in a file only this user can read. A protected text starts with
// kProtectedPrefix, so a plain value written before protection is told apart without a
// trial decryption.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace secret {

inline constexpr char kProtectedPrefix[] = "vbxsec1:";

// The key file: $XDG_CONFIG_HOME/VbxTest/secret.key (or ~/.config/VbxTest/secret.key).
std::string KeyFilePath();

// True when the text carries the prefix of a protected value.
bool IsProtected(std::string_view text);

// The protected form of the plain bytes: prefix + Base64(nonce | cipher text | tag).
// Creates the key file (mode 0600, folder 0700) on first use; nullopt when no key can be had.
std::optional<std::string> Protect(std::string_view plain);

// The plain bytes of a protected text; nullopt when the text is not protected, is damaged,
// or was protected with another key.
std::optional<std::string> Unprotect(std::string_view text);

}  // namespace secret
