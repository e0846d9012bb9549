// Move-only owners of the libcurl handles one request uses. Each releases
// its handle when it goes out of scope; a default-constructed owner holds
// none.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/c_owner.h"

namespace notepics::curl {

using Easy = COwner<CURL, curl_easy_cleanup>;
using Multi = COwner<CURLM, curl_multi_cleanup>;
using Url = COwner<CURLU, curl_url_cleanup>;
using String = COwner<char, curl_free>;

// A header list built line by line; `get()` is what CURLOPT_HTTPHEADER takes.
class HeaderList {
  public:
    // False when libcurl could not store the line.
    bool append(const std::string& line) {
        curl_slist* grown = curl_slist_append(list_.get(), line.c_str());
        if (grown == nullptr) {
            return false;
        }
        list_.release();
        list_.reset(grown);
        return true;
    }
    curl_slist* get() const { return list_.get(); }

  private:
    COwner<curl_slist, curl_slist_free_all> list_;
};

// One part of a parsed address as an owned string; empty when absent.
inline std::string url_part(CURLU* url, CURLUPart part, unsigned int flags = 0) {
    char* raw = nullptr;
    if (curl_url_get(url, part, &raw, flags) != CURLUE_OK) {
        return {};
    }
    const String owned(raw);
    return owned ? std::string(owned.get()) : std::string();
}

}  // namespace notepics::curl
