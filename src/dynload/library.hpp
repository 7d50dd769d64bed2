#pragma once

// A shared library loaded at run time, on the first use of what it serves:
// linked, it would cost every start-up (`tarvo --help` too) its loading and
// relocation. Each user keeps one in a function-local static and binds the
// functions it calls by name.
//
//   static const Curl loaded = [] {
//       const dynload::Library library("libcurl.so.4", "libcurl", "libcurl4");
//       Curl curl;
//       library.bind(curl.easy_init, "curl_easy_init");
//       return curl;
//   }();

#include <stdexcept>
#include <string>

namespace dynload {

// The library is not on the machine, or lacks a function.
class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Library {
public:
    // Opens `file` with every symbol resolved now. `name` and `package` word
    // the error: "cannot load NAME (install PACKAGE): why".
    Library(const char* file, std::string name, const std::string& package);
    // The library stays open when this ends: the functions bound from it are
    // kept for the rest of the process.
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Points `function` at the library's `symbol`; "NAME lacks SYMBOL" when it has none.
    template <typename Function>
    void bind(Function*& function, const char* symbol) const {
        function = reinterpret_cast<Function*>(address(symbol));
    }

private:
    void* address(const char* symbol) const;

    void* m_handle;
    std::string m_name;
};

}  // namespace dynload
