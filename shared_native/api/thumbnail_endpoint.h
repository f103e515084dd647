#pragma once
// The process-wide holder of the thumbnail generator. Producing the picture
// (opening the URL, decoding, scaling, encoding JPEG) is the generator's
// work; nothing in this program installs one, so the route answers 501
// until something does. Thread-safe: the lock is held only while the
// generator is read or copied.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace catalog::api {

class ThumbnailWorker {
 public:
  using Generator = std::function<std::vector<uint8_t>(const std::string& media_id, const std::string& proxy_url,
                                                       double time_seconds, int32_t width, int32_t height)>;
  static std::shared_ptr<ThumbnailWorker> instance();
  void set_generator(Generator generator);
  bool has_generator();
  // Empty when there is no generator or it made nothing.
  std::vector<uint8_t> generate(const std::string& media_id, const std::string& proxy_url, double time_seconds,
                                int32_t width, int32_t height);

 private:
  std::mutex lock_;
  Generator generator_;
};

}  // namespace catalog::api
