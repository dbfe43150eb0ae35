#pragma once

#include <string>
#include <string_view>

// What a limit per client address counts under. One IPv6 host is given a whole /64 and may send
// from any address in it, so an IPv6 address counts as its /64 ("2001:db8:1:2::/64"); an IPv4
// address (also written IPv4-mapped) as itself. Anything that is not an address stays as it is.
namespace AddressKey {

std::string of(std::string_view address);

} // namespace AddressKey
