#pragma once

// NetBIOS peers for the test lab: Samba's nmbd, one per lab host, each with
// its own configuration and state directories, and `nmblookup -A` as the
// reference reading of what a host tells about itself.

#include <string>

#include "Lab.h"

namespace vantor::test {

// The four cells a node-status answer fills, as `nmblookup -A` reports the
// host's name table: the last group name with suffix 00, the last unique
// names with suffixes 20 and 03 (each padded to 15 characters), and the MAC
// as 00-00-00-00-00-00. Empty when the table has no such name.
struct NodeStatusReport {
    std::string workGroup;
    std::string hostName;
    std::string user;
    std::string mac;
};

// Reads nmblookup's report of one host.
NodeStatusReport ParseNmblookupReport(const std::string& output);

class NbtLab {
public:
    // Needs samba (nmbd) and samba-common-bin (nmblookup); throws when absent.
    explicit NbtLab(Lab& lab);
    // Removes the directories; the lab stops the nmbd processes.
    ~NbtLab();
    NbtLab(const NbtLab&) = delete;
    NbtLab& operator=(const NbtLab&) = delete;

    // Starts nmbd on host with that NetBIOS name and workgroup and waits
    // (at most 15 s) until it answers a node-status query; throws otherwise.
    void StartNmbd(const LabHost& host, const std::string& netbiosName,
                   const std::string& workgroup);

    // `nmblookup -A address` from the calling process's namespace; throws
    // when the host does not answer.
    NodeStatusReport Lookup(const std::string& address) const;

private:
    std::string HostDirectory(const std::string& netbiosName) const;

    Lab& lab_;
    std::string root_;
    std::string clientConf_;
};

}  // namespace vantor::test
