#pragma once
// A request body in one buffer: sized from its length when the head gives one, else grown
// as chunks arrive, never past the route's bound (a string would double its capacity).
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace trelvik::team {

struct BoundedBody {
    struct value_type {
        std::vector<char> bytes;
        std::uint64_t bound = 0;  // the parser's body limit, so no chunk passes it
    };

    static std::uint64_t size(const value_type& body) { return body.bytes.size(); }

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

        void init(const boost::optional<std::uint64_t>& length, boost::beast::error_code& ec) {
            ec = {};
            if (length) body_.bytes.reserve(static_cast<std::size_t>(std::min(*length, body_.bound)));
        }

        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec) {
            ec = {};
            std::size_t n = boost::asio::buffer_size(buffers);
            std::size_t need = body_.bytes.size() + n;
            if (need > body_.bytes.capacity()) {
                std::size_t grown = std::max<std::size_t>(body_.bytes.capacity() * 2, 4096);
                std::size_t bound = static_cast<std::size_t>(std::max<std::uint64_t>(body_.bound, need));
                body_.bytes.reserve(std::max(need, std::min(grown, bound)));
            }
            std::size_t at = body_.bytes.size();
            body_.bytes.resize(need);
            boost::asio::buffer_copy(boost::asio::buffer(body_.bytes.data() + at, n), buffers);
            return n;
        }

        void finish(boost::beast::error_code& ec) { ec = {}; }

    private:
        value_type& body_;
    };
};

}  // namespace trelvik::team
