/*
 * Runs the SFTP client over a libssh channel. sftp_oeffnen creates the channel, wraps it in a
 * KanalStrom, requests the subsystem and hands the stream to the client. Failures are sorted on
 * the way: a lost connection or a time-out keeps its own kind, while a refused subsystem or a
 * failed client start becomes the "not available" error.
 */
#include "ssh/sftp_kanal.hpp"

#include <string>

namespace kv::ssh {
namespace {

// Owns the channel and frees it when destroyed, so it has to go before the session is freed.
class KanalStrom final : public SftpStrom {
 public:
  explicit KanalStrom(ssh_channel k) : kanal_(k) {}
  ~KanalStrom() override {
    if (ssh_channel_is_open(kanal_)) ssh_channel_close(kanal_);
    ssh_channel_free(kanal_);
  }
  KanalStrom(const KanalStrom&) = delete;
  KanalStrom& operator=(const KanalStrom&) = delete;

  std::expected<void, std::string> schreiben(std::string_view bytes) override {
    // libssh may accept fewer bytes than offered, so the rest is offered again until none is left.
    while (!bytes.empty()) {
      const int n = ssh_channel_write(kanal_, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
      if (n == SSH_ERROR) return std::unexpected(fehlertext());
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

  std::expected<std::size_t, std::string> lesen(char* ziel, std::size_t n, std::chrono::milliseconds frist) override {
    // A negative timeout would mean waiting without end in libssh, so the wait is raised to at
    // least 1 ms.
    const int r = ssh_channel_read_timeout(kanal_, ziel, static_cast<std::uint32_t>(n), 0,
                                           static_cast<int>(std::max<std::int64_t>(frist.count(), 1)));
    if (r == SSH_ERROR) return std::unexpected(fehlertext());
    // Zero bytes can mean a quiet channel or a finished one. Reporting the finished one as an
    // error keeps the client from waiting for replies that cannot come.
    if (r == 0 && (ssh_channel_is_eof(kanal_) || ssh_channel_is_closed(kanal_)))
      return std::unexpected(std::string("channel closed"));
    return static_cast<std::size_t>(r);
  }

 private:
  std::string fehlertext() const {
    ssh_session s = ssh_channel_get_session(kanal_);
    const char* t = s ? ssh_get_error(s) : nullptr;
    return t && *t ? t : "channel closed";
  }
  ssh_channel kanal_;
};

}  // namespace

SshFehler ssh_fehler_von(ssh_session sitzung) {
  const std::string text = ssh_get_error(sitzung);
  // The connection is tested before the text, so a dropped session counts as Unterbrochen even if
  // its message mentions a time-out.
  if (!ssh_is_connected(sitzung)) return {SshFehler::Art::Unterbrochen, text, {}};
  // Leaving out the first letter matches both "Timeout" and "timeout".
  if (text.find("imeout") != std::string::npos) return {SshFehler::Art::Zeitueberschreitung, text, {}};
  return {SshFehler::Art::Sonst, text, {}};
}

namespace {

ApiFehler nicht_verfuegbar(const std::string& ursache) {
  return ApiFehler::other("Dateiansicht auf diesem Server nicht verfügbar (SFTP): " + ursache,
                          "File view not available on this server (SFTP): " + ursache);
}

}  // namespace

// Does not free `k` on failure; the channel stays with the caller.
std::expected<void, ApiFehler> sftp_subsystem_anfordern(ssh_session sitzung, ssh_channel k) {
  if (ssh_channel_open_session(k) != SSH_OK) return std::unexpected(ssh_fehler(ssh_fehler_von(sitzung)));
  if (ssh_channel_request_subsystem(k, "sftp") != SSH_OK) {
    const SshFehler f = ssh_fehler_von(sitzung);
    if (f.art != SshFehler::Art::Sonst) return std::unexpected(ssh_fehler(f));
    return std::unexpected(nicht_verfuegbar(f.text));
  }
  return {};
}

std::expected<std::unique_ptr<SftpClient>, ApiFehler> sftp_starten(std::unique_ptr<SftpStrom> strom,
                                                                  std::chrono::milliseconds frist) {
  auto client = SftpClient::starten(std::move(strom), frist);
  if (!client) return std::unexpected(nicht_verfuegbar(sftp_fehler_text(client.error())));
  return std::move(*client);
}

std::expected<std::unique_ptr<SftpClient>, ApiFehler> sftp_oeffnen(ssh_session sitzung,
                                                                  std::chrono::milliseconds frist) {
  ssh_channel k = ssh_channel_new(sitzung);
  if (!k) return std::unexpected(ssh_fehler(ssh_fehler_von(sitzung)));
  // The stream takes the channel before the request, so the early return below also frees it.
  auto strom = std::make_unique<KanalStrom>(k);
  if (auto r = sftp_subsystem_anfordern(sitzung, k); !r) return std::unexpected(r.error());
  return sftp_starten(std::move(strom), frist);
}

}  // namespace kv::ssh
