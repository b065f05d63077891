/*
 * Converts addresses in both directions between the platform's IPAddress and Boost.Asio's address,
 * through static methods on a class that cannot be constructed. InterNetwork maps to address_v4
 * and every other family to address_v6, and the IPv6 scope id is carried across in both
 * directions.
 */
#pragma once

#include "platform/http/IPAddress.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>

namespace Platform::Http {

// Conversions between our addresses and Boost.Asio's.
class AsioAddress {
public:
    AsioAddress() = delete;

    static boost::asio::ip::address To(const IPAddress& address) {
        auto bytes = address.GetAddressBytes();
        if (address.Family() == AddressFamily::InterNetwork) {
            boost::asio::ip::address_v4::bytes_type v4{};
            // Precondition: GetAddressBytes gives at most four bytes here, the size of bytes_type.
            // Any bytes it leaves out stay zero.
            std::copy(bytes.begin(), bytes.end(), v4.begin());
            return boost::asio::ip::address_v4(v4);
        }
        boost::asio::ip::address_v6::bytes_type v6{};
        std::copy(bytes.begin(), bytes.end(), v6.begin());
        return boost::asio::ip::address_v6(v6, address.ScopeId());
    }

    static IPAddress From(const boost::asio::ip::address& address) {
        if (address.is_v4()) {
            auto bytes = address.to_v4().to_bytes();
            return IPAddress::FromBytes(bytes.data(), bytes.size());
        }
        auto v6 = address.to_v6();
        auto bytes = v6.to_bytes();
        return IPAddress::FromBytes(bytes.data(), bytes.size(), static_cast<std::uint32_t>(v6.scope_id()));
    }
};

}  // namespace Platform::Http
