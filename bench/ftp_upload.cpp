// Uploads one local file to an FTP server with the client's UploadFile and
// prints the seconds it took: bench_ftp_upload HOST PORT USER PASSWORD FILE
// REMOTE-NAME [active]. bench/ftp/run.sh times it against curl -T.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "output/ftp_client.h"

int main(int argc, char** argv) {
  if (argc < 7) {
    std::fprintf(stderr, "usage: bench_ftp_upload HOST PORT USER PASSWORD FILE REMOTE-NAME [active]\n");
    return 64;
  }
  bool passive = !(argc > 7 && std::string(argv[7]) == "active");
  auto start = std::chrono::steady_clock::now();
  ss::FtpClient c;
  ss::HRESULT hr = c.Connect(argv[1], argv[3], argv[4], passive, static_cast<std::uint32_t>(std::atoi(argv[2])));
  if (hr == 0) hr = c.UploadFile(argv[6], argv[5]);
  c.Close();
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (hr != 0) {
    std::fprintf(stderr, "upload failed: 0x%08x\n", static_cast<unsigned>(hr));
    return 2;
  }
  std::printf("%.4f\n", s);
  return 0;
}
