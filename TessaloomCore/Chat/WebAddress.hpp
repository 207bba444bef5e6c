#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

// A web address as the transfer will read it: curl's own parse, so that no
// spelling of a host (hex or octal parts, a bare number, a trailing dot) means
// one thing to the check and another to the connection.
struct WebTarget {
    std::string url;     // normalised; the fragment is kept
    std::string scheme;  // lower case
    std::string host;    // lower case, one trailing dot removed; IPv6 in brackets
    int port = 0;        // the scheme's default when none is written
    bool hasUserInfo = false;
};

// How web reads reach the network. Left empty, names go to the system's
// resolver and only public addresses are reached; a test puts its own name
// table, address rule and certificate authority here so that a loopback
// server can stand in for a public site.
struct WebNetwork {
    // Host name to its numeric addresses; none when the name is unknown.
    std::function<std::vector<std::string>(const std::string& host)> resolve;
    // Whether a numeric address may be connected to.
    std::function<bool(const std::string& address)> reachable;
    // A certificate authority file trusted in place of the system's.
    std::string caFile;
};

namespace WebAddress {

std::optional<WebTarget> parse(std::string_view text);

// An https address whose host is a public dotted name: no IP literal, no
// ".local" or ".localhost" name, no user information.
bool isPublicName(const WebTarget& target);

// True for a numeric address on the public internet: false for loopback,
// private, link-local, CGNAT, "this network", protocol-assignment,
// documentation, benchmarking, multicast, reserved and broadcast IPv4, and
// for ::1, ::, unique-local, link-local, site-local, multicast, IPv4-mapped
// or -compatible, NAT64 and 6to4 IPv6; false for text that is not an address.
bool isPublicIP(std::string_view numeric);

// The numeric addresses of a name, through the system's resolver.
std::vector<std::string> systemResolve(const std::string& host);

// The text under which an address is remembered: normalised as `parse`
// does, without fragment, with every byte outside ASCII percent-encoded and
// every escape in upper case. None for text that is no web address.
std::optional<std::string> key(std::string_view text);

}  // namespace WebAddress
}  // namespace tessaloom
