#pragma once
// A remote connection that failed or was refused: the text is the German message the
// user reads. It never holds a password, a key or what the remote side sent.
#include <stdexcept>

namespace trelvik::backend::remote {

class RemoteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace trelvik::backend::remote
