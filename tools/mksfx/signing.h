// Authenticode signatures: mksfx signs the program it wrote through osslsigncode, and
// `mksfx verify` reports the signature a program carries.
//
// A signature changes two fields of the optional header (CheckSum and the certificate entry of
// the data directories) and appends the certificate table behind the payload section; the
// program's self-check starts behind the optional header by default, so it does not see them,
// and the archive's end record stays where the configuration says.
//
// The key's password reaches osslsigncode through a pipe that it reads as /dev/fd/N
// (-readpass), never through its command line, where other users of the machine could read it,
// and never through a file on disk.
#pragma once

#include <cstdint>
#include <string>

#include "tools/mksfx/byte_order.h"
#include "tools/mksfx/byte_source.h"

namespace mksfx {

struct SignOptions {
    std::string certificate;     // --sign-cert: PEM or DER, the signer's certificate first or anywhere
    std::string key;             // --sign-key: the private key (PEM, DER, PKCS#8, PVK)
    std::string passwordSource;  // --sign-pass: "-", "file:PATH" or "env:NAME"; empty: none
    std::string timestampUrl;    // --timestamp: an RFC 3161 server; empty: no timestamp
    bool Wanted() const { return !certificate.empty(); }
};

// True when source is one of the forms --sign-pass takes: "-", "file:PATH", "env:NAME".
bool IsPasswordSource(const std::string& source);

// The key's password from its source ("" when there is none). Throws BuildError when the
// file or variable cannot be read or is empty.
std::string ReadSigningPassword(const std::string& source);

// Loads the certificates and the key as the signer will and checks that the key belongs to
// one of the certificates; returns that certificate's name (its common name, else its whole
// subject). Throws BuildError naming the file and the cause: unreadable, a wrong or missing
// password, or a key that matches none of the certificates.
std::string CheckSigningPair(const SignOptions& options, const std::string& password);

// Signs program (a finished self-extractor) with osslsigncode and returns the signed bytes,
// after checking that only the checksum and the certificate entry changed and that the
// certificate table was appended to the file's end. Throws BuildError when osslsigncode is
// missing or fails (its last lines in the message) or the result is not that.
Bytes SignProgram(const Bytes& program, const SignOptions& options, const std::string& password);
// The same for the program in the file at programPath, the signed program written to out;
// the files are compared a piece at a time.
void SignProgramFile(const std::string& programPath, const SignOptions& options, const std::string& password,
                     ByteSink& out);

// Where the optional header's certificate entry (security directory) points: a file offset and
// a size, both 0 when the file is not signed. headers are the file's first bytes; a file whose
// headers do not hold the entry counts as unsigned.
struct CertificateTable {
    uint32_t offset = 0;
    uint32_t size = 0;
};
CertificateTable FindCertificateTable(const uint8_t* headers, size_t size);

// What a program's signature is, as `mksfx verify` reports it.
enum class SignatureState {
    None,       // no certificate table
    Valid,      // the file is as signed and the certificate chain is trusted on this machine
    Untrusted,  // the file is as signed, by the certificates it carries, but this machine does
                // not trust them (a self-signed or private certificate)
    Invalid,    // the file was changed after it was signed, or the signature does not verify
    Unchecked   // signed, but osslsigncode is not installed to check it
};
struct SignatureReport {
    SignatureState state = SignatureState::None;
    std::string signer;  // the signer's name, when it could be read
    std::string detail;  // why it is not valid or not trusted
};

// Checks the signature of the program at path through osslsigncode verify: once against this
// machine's certificate authorities and, when only the chain failed, once more against the
// certificates the signature carries. No network access is asked for (no timestamp is fetched).
SignatureReport CheckSignature(const std::string& path);

// One line for the report: "none", "valid, signed by NAME", ...
std::string DescribeSignature(const SignatureReport& report);

}  // namespace mksfx
