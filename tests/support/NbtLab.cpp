#include "NbtLab.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vantor::test {
namespace {

namespace fs = std::filesystem;

std::string RunCapturing(const std::string& command, int* status) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        *status = -1;
        return {};
    }
    std::array<char, 512> chunk{};
    std::string text;
    while (std::fgets(chunk.data(), chunk.size(), pipe) != nullptr) {
        text += chunk.data();
    }
    *status = pclose(pipe);
    return text;
}

bool HaveProgram(const char* name) {
    int status = 0;
    RunCapturing(std::string("command -v ") + name, &status);
    return status == 0;
}

// The wildcard node-status query: transaction 0, one question for "*".
std::array<std::uint8_t, 50> WildcardQuery() {
    std::array<std::uint8_t, 50> packet{};
    packet[5] = 1;
    packet[12] = 0x20;
    packet[13] = 'C';
    packet[14] = 'K';
    for (int i = 15; i < 45; ++i) {
        packet[i] = 'A';
    }
    packet[47] = 0x21;
    packet[49] = 0x01;
    return packet;
}

// One query, up to 300 ms for any answer.
bool AnswersNodeStatus(const std::string& address) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(137);
    inet_pton(AF_INET, address.c_str(), &peer.sin_addr);
    const auto query = WildcardQuery();
    bool answered = false;
    if (sendto(fd, query.data(), query.size(), 0, reinterpret_cast<const sockaddr*>(&peer),
               sizeof peer) == static_cast<ssize_t>(query.size())) {
        pollfd wait{fd, POLLIN, 0};
        answered = poll(&wait, 1, 300) == 1;
    }
    close(fd);
    return answered;
}

std::string Conf(const std::string& dir, const std::string& extra) {
    std::ostringstream text;
    text << "[global]\n"
         << extra << "  state directory = " << dir << "/state\n"
         << "  lock directory = " << dir << "/lock\n"
         << "  cache directory = " << dir << "/cache\n"
         << "  pid directory = " << dir << "/pid\n"
         << "  private dir = " << dir << "/private\n"
         << "  ncalrpc dir = " << dir << "/ncalrpc\n"
         << "  log file = " << dir << "/log.%m\n"
         << "  disable netbios = no\n";
    return text.str();
}

void MakeDirectories(const std::string& dir) {
    for (const char* sub : {"state", "lock", "cache", "pid", "private", "ncalrpc"}) {
        fs::create_directories(fs::path(dir) / sub);
    }
}

}  // namespace

NodeStatusReport ParseNmblookupReport(const std::string& output) {
    NodeStatusReport report;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // "\tNAME(15) <xx> - <GROUP> B <ACTIVE>" or "\tMAC Address = ..."
        if (line.rfind("\tMAC Address = ", 0) == 0) {
            report.mac = line.substr(15, 17);
            continue;
        }
        if (line.size() < 21 || line[0] != '\t' || line[16] != ' ' || line[17] != '<') {
            continue;
        }
        const std::string name = line.substr(1, 15);
        const int suffix = std::stoi(line.substr(18, 2), nullptr, 16);
        const bool group = line.find("<GROUP>") != std::string::npos;
        if (group && suffix == 0x00) {
            report.workGroup = name;
        } else if (!group && suffix == 0x20) {
            report.hostName = name;
        } else if (!group && suffix == 0x03) {
            report.user = name;
        }
    }
    return report;
}

NbtLab::NbtLab(Lab& lab) : lab_(lab) {
    if (!HaveProgram("nmbd") || !HaveProgram("nmblookup")) {
        throw std::runtime_error(
            "the NetBIOS lab needs nmbd and nmblookup (samba, samba-common-bin)");
    }
    char pattern[] = "/tmp/vantor-nbt-lab-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("cannot make the NetBIOS lab directory");
    }
    root_ = pattern;
    const std::string client = root_ + "/client";
    MakeDirectories(client);
    clientConf_ = client + "/smb.conf";
    std::ofstream(clientConf_) << Conf(client, "");
}

NbtLab::~NbtLab() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

std::string NbtLab::HostDirectory(const std::string& netbiosName) const {
    return root_ + "/" + netbiosName;
}

void NbtLab::StartNmbd(const LabHost& host, const std::string& netbiosName,
                       const std::string& workgroup) {
    const std::string dir = HostDirectory(netbiosName);
    MakeDirectories(dir);
    // A browse master would add names (__MSBROWSE__, <1d>) and elections;
    // the peers stay plain workstations.
    std::ofstream(dir + "/smb.conf") << Conf(
        dir, "  netbios name = " + netbiosName + "\n" + "  workgroup = " + workgroup + "\n" +
                 "  interfaces = " + host.address + "/24\n" + "  bind interfaces only = yes\n" +
                 "  local master = no\n" + "  domain master = no\n" + "  preferred master = no\n");
    lab_.Start(host, "exec nmbd -F --no-process-group -s " + dir + "/smb.conf");
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!AnswersNodeStatus(host.address)) {
        if (std::chrono::steady_clock::now() > giveUp) {
            throw std::runtime_error("nmbd did not answer on " + host.address);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

NodeStatusReport NbtLab::Lookup(const std::string& address) const {
    int status = 0;
    const std::string output =
        RunCapturing("nmblookup -s " + clientConf_ + " -A " + address, &status);
    NodeStatusReport report = ParseNmblookupReport(output);
    if (status != 0 || report.mac.empty()) {
        throw std::runtime_error("nmblookup -A " + address + " failed:\n" + output);
    }
    return report;
}

}  // namespace vantor::test
