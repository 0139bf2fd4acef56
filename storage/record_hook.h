// Lets an index follow the records of its table. The table calls every
// attached hook each time the bytes of a record change on disk, after they
// were written, with the full record images (deletion flag first).
#pragma once

#include <cstdint>

namespace torv::storage {

class RecordHook {
 public:
  virtual ~RecordHook() = default;
  // oldRecord is nullptr for an append. Both images are recordLength() bytes.
  virtual void OnRecordWrite(uint32_t recno, const uint8_t* oldRecord, const uint8_t* newRecord) = 0;
};

}  // namespace torv::storage
