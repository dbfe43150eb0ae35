/*
 * Parses the text as an address and returns its key: IPv4 and IPv4-mapped IPv6 as the plain IPv4
 * address, other IPv6 with its last 64 bits zeroed plus "/64", unparseable text unchanged.
 */
#include "server/http/AddressKey.h"

#include <boost/asio/ip/address.hpp>

namespace AddressKey {

std::string of(std::string_view address)
{
    boost::system::error_code invalid;
    const auto parsed = boost::asio::ip::make_address(std::string(address), invalid);
    if (invalid)
        return std::string(address);
    if (parsed.is_v4())
        return parsed.to_string();
    const boost::asio::ip::address_v6 v6 = parsed.to_v6();
    if (v6.is_v4_mapped())
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).to_string();
    boost::asio::ip::address_v6::bytes_type bytes = v6.to_bytes();
    // Example: 2001:db8:1:2:a:b:c:d becomes 2001:db8:1:2::/64.
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return boost::asio::ip::address_v6(bytes).to_string() + "/64";
}

} // namespace AddressKey
