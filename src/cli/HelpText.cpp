#include "cli/HelpText.h"

#include "cli/Request.h"
#include "cli/Targets.h"

namespace vantor::cli {
namespace {

const QString kTargetForms = QStringLiteral(
    "Targets (several may be given; they are merged without duplicates):\n"
    "  192.168.1.1-192.168.1.254  from one address to another (blanks around \"-\" allowed)\n"
    "  192.168.1.1-254            the end given by its last number\n"
    "  192.168.1.7                one address\n"
    "  192.168.1.0/24             a block; below /31 its network and broadcast addresses\n"
    "                             are left out\n"
    "  server.lan                 a host name: its first IPv4 address\n"
    "A targets file (-f) holds one target a line; blank lines and lines starting\n"
    "with # are skipped. --interface NAME scans the hosts of that interface's\n"
    "subnet, --local those of every interface that is up (loopback aside); a subnet\n"
    "wider than a /16 is narrowed to the /16 around this machine's address, and\n"
    "the program says so. A scan takes at most %1 addresses.\n");

const QString kEpilogue = QStringLiteral(
    "\n"
    "A scan here does not read the window's settings: options not given take their\n"
    "defaults, or come from the file named with --settings. Only hosts that reply\n"
    "are listed unless --dead is given. --format list prints each answering address\n"
    "on a line of its own as soon as it answers, and nothing else (no host\n"
    "information, no ports).\n"
    "\n"
    "Each host that replies gets a device kind (computer, printer, phone, tv, nas,\n"
    "router, camera, smart-home or unknown) and a model where it announces one: CSV\n"
    "columns Kind and Model, JSON kind, model, services and evidence. They come from\n"
    "the DNS-SD services and UPnP description of local hosts, the web pages and SSH\n"
    "banner of ports found open by --ports, the vendor and NetBIOS data. --no-kinds\n"
    "leaves them out (kind null, evidence empty) and sends nothing to learn them.\n"
    "\n"
    "Each echo waits 500 ms for its reply unless --timeout or --settings says\n"
    "otherwise (the window waits 2000 ms): a host of the local network answers within\n"
    "milliseconds, and the addresses of a range that answer nothing each cost the whole\n"
    "wait. Raise it for slow links. Each worker keeps up to --in-flight echoes out at\n"
    "once, each with its own time-out.\n"
    "\n"
    "Every scan is saved in the scan history (history.db in $XDG_DATA_HOME/vantor-ipscan,\n"
    "by default ~/.local/share/vantor-ipscan) unless --no-save is given; the window's\n"
    "settings do not apply. --changes writes only the hosts that are new, gone or\n"
    "changed since the last finished scan of the same set of addresses; --history\n"
    "lists the saved scans. The results are written before the scan is saved; a\n"
    "history that cannot be used is told in one message, and a scan it cannot keep\n"
    "exits with 5. A save waits up to a minute for other programs' saves.\n"
    "Each scan records its site (--site NAME; by default the Site option, else this\n"
    "computer's name): it compares with its own site's scans, each site has its own\n"
    "devices, and --history --site NAME lists one site's scans. A scan the history\n"
    "server cannot take waits in this computer's file (exit as if saved) and is sent\n"
    "before the next save, every minute in the window, or by --sync.\n"
    "\n"
    "The history also keeps the devices it has seen, each by its hardware address (by\n"
    "its IPv4 address when it has none, or when more than 4 addresses answer with\n"
    "one), with a label, notes and a known mark of yours. --changes then tells a\n"
    "device at another address than before as moved, and one seen before but not\n"
    "in the last scan as back. --devices lists them; --label ADDRESS-OR-MAC=TEXT,\n"
    "--known ADDRESS-OR-MAC and --import-devices FILE change them (an IPv4 address\n"
    "names the device last seen there); --export-devices FILE writes the CSV\n"
    "columns mac,address,label,notes,known that --import-devices reads (empty\n"
    "fields leave a value as it is; unusable rows are told and exit with 2).\n"
    "\n"
    "--wake MAC sends a Wake-on-LAN packet (UDP port 9: six 0xFF bytes, then the\n"
    "hardware address sixteen times) to the broadcast address of every local subnet,\n"
    "and exits; --wake ADDRESS sends it for the hardware address the history knows\n"
    "for that IPv4 address, on the local subnet holding it. No privilege is needed.\n"
    "--watch PERIOD scans again every period until SIGINT or SIGTERM (which stop the\n"
    "round under way, saved as stopped, and exit 130 or 143): each round is saved,\n"
    "compared with the one before and written as one JSON line (to -o FILE: added to\n"
    "it). --on-change COMMAND (run without a shell; the JSON on its input, the counts\n"
    "in VANTOR_NEW, VANTOR_GONE, VANTOR_CHANGED, VANTOR_MOVED, VANTOR_BACK; killed\n"
    "after 30 s), --notify-url URL (a POST, three tries within 10 s; headers from\n"
    "--notify-header FILE) and --mqtt URL (changes to PREFIX/changes, each device's\n"
    "retained presence to PREFIX/device/MAC-OR-ADDRESS; the password from\n"
    "VANTOR_MQTT_PASSWORD or --mqtt-password-file) tell the changes, also of a single\n"
    "run; --alert-on and --unknown-only choose which. A failure to tell is reported\n"
    "and never stops the watch.\n"
    "\n"
    "Pinging needs ICMP echo sockets (sysctl net.ipv4.ping_group_range) or the\n"
    "cap_net_raw capability; the program says how to allow them when they are refused.\n"
    "\n"
    "Exit status (when several apply, the first of 2, 3, 4, 130/143, 5, 1, 0):\n"
    "  0    at least one host replied and the results were written\n"
    "  1    no host replied\n"
    "  2    bad input: an option, target or file is wrong, a name does not resolve,\n"
    "       or the output file cannot be written (found before the scan); --wake:\n"
    "       the history knows no hardware address for the address\n"
    "  3    the system does not allow ICMP echo to this program\n"
    "  4    the results could not be written (--wake: a packet could not be sent)\n"
    "  5    results written, but the scan is not in the history\n"
    "  130  stopped by SIGINT (Ctrl+C), 143 by SIGTERM; the results so far are written\n");

}  // namespace

const QString kHelpDescription = QStringLiteral(
    "Vantor IP Scanner without a window: pings every address of its targets,\n"
    "gathers host names, NetBIOS data and MAC addresses of the hosts that reply,\n"
    "probes their TCP ports if asked, and writes the results.");

QString HelpText(const QString& parserHelp) {
    QString text = parserHelp;
    // The parser names the running file; the command is always this one.
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    text.replace(0, lineEnd, QStringLiteral("Usage: %1 [options] [target...]").arg(kCommandName));
    return text + QLatin1Char('\n') + kTargetForms.arg(kMaxTargetAddresses) + kEpilogue;
}

}  // namespace vantor::cli
