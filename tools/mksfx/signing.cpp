// Authenticode signing through osslsigncode, and the check of a signature for verify.
// OpenSSL reads the certificate and the key before anything is built, so that a key that
// does not match its certificate is refused with that reason rather than as a failed signature.
#include "tools/mksfx/signing.h"

#include <fcntl.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "tools/mksfx/file_io.h"
#include "tools/mksfx/folder_pack.h"

namespace fs = std::filesystem;

namespace mksfx {
namespace {

// The optional header's certificate entry: data directory 4, 8 bytes (file offset, size),
// at 128 bytes into a PE32 optional header and 144 into a PE32+ one; CheckSum at 64 in both.
constexpr size_t kLfanewOffset = 60;
constexpr size_t kOptionalHeaderAfterLfanew = 24;
constexpr size_t kCheckSumInOptional = 64;
constexpr size_t kCertificateEntryPe32 = 128;
constexpr size_t kCertificateEntryPe32Plus = 144;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr size_t kWinCertificateHeader = 8;  // dwLength, wRevision, wCertificateType
constexpr size_t kMaxSigningPassword = 1024;  // far below a pipe's buffer: the write never blocks

constexpr char kSigner[] = "osslsigncode";
// The headers, where the two fields a signature changes lie, are read whole from a file's
// first bytes: every stub's end within its first page.
constexpr size_t kSignedHeadersRead = 4096;

// The file offsets of CheckSum and of the certificate entry; false when the headers are short.
bool SignedFieldOffsets(const uint8_t* headers, size_t size, size_t& checkSum, size_t& entry) {
    if (size < kLfanewOffset + 4) return false;
    const size_t optional = Get32(headers + kLfanewOffset) + kOptionalHeaderAfterLfanew;
    if (optional + 2 > size) return false;
    entry = optional + (Get16(headers + optional) == kMagicPe32Plus ? kCertificateEntryPe32Plus : kCertificateEntryPe32);
    checkSum = optional + kCheckSumInOptional;
    return entry + 8 <= size;
}

// The first offset in [from, to) where a and b differ, or to when they agree; compared a
// piece at a time.
uint64_t FirstDifference(const ByteSource& a, const ByteSource& b, uint64_t from, uint64_t to) {
    if (from >= to) return to;
    const std::unique_ptr<uint8_t[]> x = PieceBuffer(to - from), y = PieceBuffer(to - from);
    for (uint64_t at = from; at < to;) {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(to - at, kCopyChunk));
        a.ReadAt(at, x.get(), piece);
        b.ReadAt(at, y.get(), piece);
        if (std::memcmp(x.get(), y.get(), piece) != 0) {
            size_t i = 0;
            while (x[i] == y[i]) ++i;
            return at + i;
        }
        at += piece;
    }
    return to;
}

// A private folder for the signer's files (mode 0700), removed with everything in it.
class PrivateFolder {
public:
    PrivateFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/mksfx-sign-XXXXXX";
        if (mkdtemp(&pattern[0]) == nullptr) throw BuildError("cannot make a temporary folder: " + SystemCause());
        path_ = pattern;
    }
    ~PrivateFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
private:
    std::string path_;
};

struct ToolRun {
    bool started = false;  // false: the program is not installed
    int status = -1;       // its exit status, -1 when it did not exit normally
    std::string output;    // standard output and standard error together
};

// Runs argv (no shell), its input from /dev/null, its output collected. When password is not
// empty, it is written into a pipe whose read end the program inherits as /dev/fd/N: each "@FD"
// in argv becomes that path.
ToolRun RunTool(std::vector<std::string> argv, const std::string& password = "") {
    ToolRun run;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw BuildError("cannot start " + argv[0] + ": " + SystemCause());
    int pass[2] = {-1, -1};
    if (!password.empty()) {
        if (pipe(pass) != 0) throw BuildError("cannot start " + argv[0] + ": " + SystemCause());
        fcntl(pass[1], F_SETFD, FD_CLOEXEC);
        // The whole password fits the pipe's buffer, so this write returns before the reader runs.
        const bool written = write(pass[1], password.data(), password.size()) == static_cast<ssize_t>(password.size());
        close(pass[1]);
        if (!written) {
            close(pass[0]);
            throw BuildError("cannot hand the key's password to " + argv[0] + ": " + SystemCause());
        }
        for (std::string& a : argv)
            if (a == "@FD") a = "/dev/fd/" + std::to_string(pass[0]);
    }
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(&a[0]);
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int none = open("/dev/null", O_RDONLY);
        dup2(none, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    if (pass[0] >= 0) close(pass[0]);
    if (pid < 0) {
        close(out[0]);
        throw BuildError("cannot start " + argv[0] + ": " + SystemCause());
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got > 0) run.output.append(buffer, static_cast<size_t>(got));
        else if (got == 0 || errno != EINTR) break;
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.started = run.status != 127;
    return run;
}

// The last few lines of a tool's output, for a message.
std::string LastLines(const std::string& output, size_t lines = 4) {
    std::string text = output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    size_t at = text.size();
    for (size_t n = 0; n < lines && at != std::string::npos && at > 0; ++n) at = text.rfind('\n', at - 1);
    text = at == std::string::npos ? text : text.substr(at + 1);
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}

// The OpenSSL error queue's first reason, cleared.
std::string OpenSslReason() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "not a form OpenSSL reads";
    const char* reason = ERR_reason_error_string(code);
    return reason != nullptr ? reason : "not a form OpenSSL reads";
}

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificates = std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)>;

void FreeCertificates(STACK_OF(X509)* certificates) { sk_X509_pop_free(certificates, X509_free); }

Bio OpenFile(const std::string& path, const char* what) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) throw BuildError(std::string(what) + " " + path + ": not a file");
    if (fs::file_size(path, ec) > kMaxSmallFile)
        throw BuildError(std::string(what) + " " + path + ": larger than " + std::to_string(kMaxSmallFile) +
                         " bytes, far beyond any real one");
    Bio bio(BIO_new_file(path.c_str(), "rb"), BIO_free);
    if (!bio) throw BuildError(std::string("cannot read ") + what + " " + path + ": " + SystemCause());
    return bio;
}

// Every certificate of the file: PEM certificates, one DER certificate, or a PKCS#7 bundle
// (an .spc file) in PEM or DER.
Certificates LoadCertificates(const std::string& path) {
    Certificates certificates(sk_X509_new_null(), FreeCertificates);
    Bio bio = OpenFile(path, "certificate");
    while (X509* c = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) sk_X509_push(certificates.get(), c);
    ERR_clear_error();
    if (sk_X509_num(certificates.get()) > 0) return certificates;
    for (int form = 0; form < 3 && sk_X509_num(certificates.get()) == 0; ++form) {
        BIO_reset(bio.get());
        if (form == 0) {
            if (X509* c = d2i_X509_bio(bio.get(), nullptr)) sk_X509_push(certificates.get(), c);
            continue;
        }
        PKCS7* p7 = form == 1 ? d2i_PKCS7_bio(bio.get(), nullptr) : PEM_read_bio_PKCS7(bio.get(), nullptr, nullptr, nullptr);
        if (p7 != nullptr && PKCS7_type_is_signed(p7) && p7->d.sign->cert != nullptr)
            for (int i = 0; i < sk_X509_num(p7->d.sign->cert); ++i)
                sk_X509_push(certificates.get(), X509_dup(sk_X509_value(p7->d.sign->cert, i)));
        PKCS7_free(p7);
    }
    if (sk_X509_num(certificates.get()) == 0)
        throw BuildError("certificate " + path + ": no certificate in it (" + OpenSslReason() + ")");
    ERR_clear_error();
    return certificates;
}

struct PasswordState {
    const std::string* password;
    bool asked = false;
};

int GivePassword(char* buffer, int size, int, void* data) {
    PasswordState* state = static_cast<PasswordState*>(data);
    state->asked = true;
    if (state->password->empty() || state->password->size() > static_cast<size_t>(size)) return -1;
    std::memcpy(buffer, state->password->data(), state->password->size());
    return static_cast<int>(state->password->size());
}

Key LoadKey(const std::string& path, const std::string& password) {
    Bio bio = OpenFile(path, "key");
    EVP_PKEY* key = nullptr;
    PasswordState state{&password};
    OSSL_DECODER_CTX* decoder =
        OSSL_DECODER_CTX_new_for_pkey(&key, nullptr, nullptr, nullptr, EVP_PKEY_KEYPAIR, nullptr, nullptr);
    if (decoder == nullptr) throw BuildError("key " + path + ": OpenSSL cannot read keys (" + OpenSslReason() + ")");
    OSSL_DECODER_CTX_set_pem_password_cb(decoder, GivePassword, &state);
    const bool read = OSSL_DECODER_from_bio(decoder, bio.get()) == 1 && key != nullptr;
    OSSL_DECODER_CTX_free(decoder);
    if (!read) {
        const std::string reason = OpenSslReason();
        if (state.asked && password.empty())
            throw BuildError("key " + path + " is encrypted: give its password with --sign-pass -|file:PATH|env:NAME");
        if (state.asked) throw BuildError("key " + path + ": the password does not open it");
        throw BuildError("key " + path + ": not a private key (" + reason + ")");
    }
    return Key(key, EVP_PKEY_free);
}

// The certificate's common name, else its whole subject on one line.
std::string NameOf(X509* certificate) {
    X509_NAME* subject = X509_get_subject_name(certificate);
    const int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (at >= 0) {
        unsigned char* utf8 = nullptr;
        const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)));
        if (length >= 0) {
            std::string name(reinterpret_cast<char*>(utf8), static_cast<size_t>(length));
            OPENSSL_free(utf8);
            return name;
        }
    }
    char line[512];
    X509_NAME_oneline(subject, line, sizeof line);
    return line;
}

// The certificates a signed file carries, written as PEM to path; false when there are none.
bool WriteSignatureCertificates(const std::string& file, const std::string& path) {
    std::ifstream in(file, std::ios::binary);
    Bytes headers(4096);
    in.read(reinterpret_cast<char*>(headers.data()), static_cast<std::streamsize>(headers.size()));
    const CertificateTable table = FindCertificateTable(headers.data(), static_cast<size_t>(in.gcount()));
    if (table.size <= kWinCertificateHeader) return false;
    Bytes blob(table.size - kWinCertificateHeader);
    in.clear();
    in.seekg(table.offset + kWinCertificateHeader);
    if (!in.read(reinterpret_cast<char*>(blob.data()), static_cast<std::streamsize>(blob.size()))) return false;
    const unsigned char* p = blob.data();
    PKCS7* p7 = d2i_PKCS7(nullptr, &p, static_cast<long>(blob.size()));
    bool any = false;
    if (p7 != nullptr && PKCS7_type_is_signed(p7) && p7->d.sign->cert != nullptr) {
        Bio out(BIO_new_file(path.c_str(), "w"), BIO_free);
        for (int i = 0; out && i < sk_X509_num(p7->d.sign->cert); ++i)
            any = PEM_write_bio_X509(out.get(), sk_X509_value(p7->d.sign->cert, i)) == 1 || any;
    }
    PKCS7_free(p7);
    ERR_clear_error();
    return any;
}

// The value behind "label" on a line of osslsigncode's report, trimmed; "" when absent.
std::string ReportValue(const std::string& output, const std::string& label) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(label);
        if (at == std::string::npos) continue;
        std::string value = line.substr(at + label.size());
        const size_t colon = value.find(':');
        if (colon == std::string::npos) continue;
        value = value.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) value.pop_back();
        return value;
    }
    return "";
}

// The common name in a subject as osslsigncode prints it: "/C=../CN=Name" (older OpenSSL
// form) or "CN=Name, O=..." (newer).
std::string CommonName(const std::string& subject) {
    size_t at = subject.find("CN=");
    if (at == std::string::npos) return subject;
    at += 3;
    size_t end = subject.find_first_of(subject[0] == '/' ? "/" : ",", at);
    return subject.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The first line of osslsigncode's report that names an error, for the reason a check failed.
std::string ErrorLine(const std::string& output) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find("Error: ");
        if (at != std::string::npos) return line.substr(at + 7);
    }
    return LastLines(output, 1);
}

}  // namespace

bool IsPasswordSource(const std::string& source) {
    return source == "-" || (source.rfind("file:", 0) == 0 && source.size() > 5) ||
           (source.rfind("env:", 0) == 0 && source.size() > 4);
}

std::string ReadSigningPassword(const std::string& source) {
    std::string password;
    if (source.empty()) return "";
    if (source == "-") {
        password = ReadPasswordLine();
    } else if (source.rfind("file:", 0) == 0) {
        const std::string path = source.substr(5);
        const Bytes bytes = ReadWholeFile(path, kMaxSmallFile, "a password file");
        password.assign(bytes.begin(), bytes.end());
        password = password.substr(0, password.find('\n'));
        if (!password.empty() && password.back() == '\r') password.pop_back();
        if (password.empty()) throw BuildError("--sign-pass: " + path + " holds no password on its first line");
    } else {
        const char* value = std::getenv(source.substr(4).c_str());
        if (value == nullptr || *value == 0)
            throw BuildError("--sign-pass: the variable " + source.substr(4) + " is not set or empty");
        password = value;
    }
    if (password.size() > kMaxSigningPassword)
        throw BuildError("--sign-pass: the password is longer than " + std::to_string(kMaxSigningPassword) + " bytes");
    return password;
}

std::string CheckSigningPair(const SignOptions& options, const std::string& password) {
    Certificates certificates = LoadCertificates(options.certificate);
    Key key = LoadKey(options.key, password);
    for (int i = 0; i < sk_X509_num(certificates.get()); ++i) {
        X509* c = sk_X509_value(certificates.get(), i);
        if (X509_check_private_key(c, key.get()) == 1) {
            ERR_clear_error();
            return NameOf(c);
        }
    }
    ERR_clear_error();
    throw BuildError("the key " + options.key + " does not match the certificate " + options.certificate +
                     (sk_X509_num(certificates.get()) > 1 ? " (nor any certificate of its chain)" : "") +
                     ": it would make a signature that nobody can verify");
}

CertificateTable FindCertificateTable(const uint8_t* headers, size_t size) {
    CertificateTable table;
    size_t checkSum = 0, entry = 0;
    if (!SignedFieldOffsets(headers, size, checkSum, entry)) return table;
    table.offset = Get32(headers + entry);
    table.size = Get32(headers + entry + 4);
    if (table.offset == 0 || table.size == 0) table = CertificateTable{};
    return table;
}

void SignProgramFile(const std::string& programPath, const SignOptions& options, const std::string& password,
                     ByteSink& out) {
    PrivateFolder folder;
    const std::string signedPath = folder / "signed.exe";
    // Options every osslsigncode from 2.0 on knows.
    std::vector<std::string> argv = {kSigner, "sign", "-certs", options.certificate, "-key", options.key,
                                     "-h", "sha256"};
    if (!password.empty()) argv.insert(argv.end(), {"-readpass", "@FD"});
    if (!options.timestampUrl.empty()) argv.insert(argv.end(), {"-ts", options.timestampUrl});
    argv.insert(argv.end(), {"-in", programPath, "-out", signedPath});
    const ToolRun run = RunTool(argv, password);
    if (!run.started)
        throw BuildError("cannot sign: osslsigncode is not installed (Debian: apt-get install osslsigncode)");
    if (run.status != 0) throw BuildError("osslsigncode could not sign the program: " + LastLines(run.output));
    const FileSource program(programPath), signedFile(signedPath);

    // Nothing but the checksum and the certificate entry may differ, and the table must follow
    // the program to the file's end: anything else would move what the self-check covers. Both
    // fields lie in the headers, which are compared byte by byte; the rest a piece at a time.
    const uint64_t size = program.Size();
    const Bytes headers = program.Read(0, static_cast<size_t>(std::min<uint64_t>(size, kSignedHeadersRead)));
    size_t checkSum = 0, entry = 0;
    if (signedFile.Size() <= size || !SignedFieldOffsets(headers.data(), headers.size(), checkSum, entry))
        throw BuildError("osslsigncode's result is not the program with a certificate table behind it");
    const Bytes signedHeaders = signedFile.Read(0, headers.size());
    for (size_t i = 0; i < headers.size(); ++i) {
        const bool field = (i >= checkSum && i < checkSum + 4) || (i >= entry && i < entry + 8);
        if (!field && signedHeaders[i] != headers[i])
            throw BuildError("osslsigncode changed byte " + std::to_string(i) +
                             " of the program besides the checksum and the certificate entry");
    }
    const uint64_t changed = FirstDifference(program, signedFile, headers.size(), size);
    if (changed != size)
        throw BuildError("osslsigncode changed byte " + std::to_string(changed) +
                         " of the program besides the checksum and the certificate entry");
    const CertificateTable table = FindCertificateTable(signedHeaders.data(), signedHeaders.size());
    if (table.offset < size || static_cast<uint64_t>(table.offset) + table.size != signedFile.Size())
        throw BuildError("osslsigncode's certificate table does not follow the program to the end of the file");
    out.Copy(signedFile, 0, signedFile.Size());
}

Bytes SignProgram(const Bytes& program, const SignOptions& options, const std::string& password) {
    PrivateFolder folder;
    const std::string in = folder / "program.exe";
    {
        std::ofstream file(in, std::ios::binary);
        file.write(reinterpret_cast<const char*>(program.data()), static_cast<std::streamsize>(program.size()));
        if (!file.flush()) throw BuildError("cannot write the program for signing: " + SystemCause());
    }
    Bytes signedFile;
    MemorySink sink(signedFile);
    SignProgramFile(in, options, password, sink);
    return signedFile;
}

SignatureReport CheckSignature(const std::string& path) {
    SignatureReport report;
    {
        std::ifstream in(path, std::ios::binary);
        Bytes headers(4096);
        in.read(reinterpret_cast<char*>(headers.data()), static_cast<std::streamsize>(headers.size()));
        if (FindCertificateTable(headers.data(), static_cast<size_t>(in.gcount())).size == 0) return report;
    }
    ToolRun run = RunTool({kSigner, "verify", "-in", path});
    if (!run.started) {
        report.state = SignatureState::Unchecked;
        return report;
    }
    report.signer = CommonName(ReportValue(run.output, "Subject"));
    const std::string current = ReportValue(run.output, "Current message digest");
    const std::string calculated = ReportValue(run.output, "Calculated message digest");
    if (current.empty() || current != calculated) {
        report.state = SignatureState::Invalid;
        report.detail = current.empty() ? "osslsigncode cannot read it: " + LastLines(run.output, 1)
                                        : "the file was changed after it was signed (its digest differs)";
        return report;
    }
    if (run.status == 0) {
        report.state = SignatureState::Valid;
        return report;
    }
    // The file is as signed; the chain may be all that failed. Against the signature's own
    // certificates a sound signature verifies, and the first run's error is the reason why
    // this machine does not trust it.
    const std::string chainError = ErrorLine(run.output);
    PrivateFolder folder;
    const std::string carried = folder / "carried.pem";
    if (WriteSignatureCertificates(path, carried)) {
        run = RunTool({kSigner, "verify", "-in", path, "-CAfile", carried});
        if (run.status == 0) {
            report.state = SignatureState::Untrusted;
            report.detail = chainError;
            return report;
        }
    }
    report.state = SignatureState::Invalid;
    report.detail = "the signature does not verify: " + ErrorLine(run.output);
    return report;
}

std::string DescribeSignature(const SignatureReport& report) {
    const std::string by = report.signer.empty() ? "" : ", signed by \"" + report.signer + "\"";
    switch (report.state) {
    case SignatureState::None:
        return "none";
    case SignatureState::Valid:
        return "valid" + by;
    case SignatureState::Untrusted:
        return "valid" + by + "; this machine does not trust its certificate (" + report.detail +
               "), so Windows names no publisher for it";
    case SignatureState::Invalid:
        return "INVALID" + by + ": " + report.detail;
    case SignatureState::Unchecked:
        return "present, not checked: osslsigncode is not installed";
    }
    return "";
}

}  // namespace mksfx
