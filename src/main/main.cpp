// trelvik-native: takes no arguments; opens the window and runs until it closes.
#include <cstdio>
#include <exception>

#include "main/views.hpp"
#include "shell/run_app.hpp"

int main() {
    try {
        trelvik::run_app(trelvik::program_views());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Error: %s\n", error.what());
        return 1;
    }
    return 0;
}
