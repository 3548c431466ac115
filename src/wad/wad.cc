// Lump lists: lookup, replacement, the engine's canonical order of a map's
// lumps, and the removal of GL nodes that a rebuild makes stale.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

#include "base/base.h"
#include "wad/wad.h"

namespace {

// The order in which the engine expects a map's lumps after its marker.
const char* const kCanonicalMapOrder[] = {"THINGS",   "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",
                                          "SSECTORS", "NODES",    "SECTORS",  "REJECT",   "BLOCKMAP"};

// The lumps of one map's GL nodes that follow its GL marker.
bool IsGlNodeLump(const char name[8]) {
  return LumpNameEquals(name, "GL_VERT") || LumpNameEquals(name, "GL_SEGS") || LumpNameEquals(name, "GL_SSECT") ||
         LumpNameEquals(name, "GL_NODES") || LumpNameEquals(name, "GL_PVS");
}

// The rebuilt map whose GL nodes begin at top-level item `place`, or
// nullptr. GL_<map> names its map (the nearest such marker before it, else
// the first after); GL_LEVEL, for maps whose names are too long for the
// prefix, belongs to the map right before it.
LumpItem* GlNodesOwner(LumpList& list, size_t place) {
  const char* name = list[place].name;
  if (LumpNameEquals(name, "GL_LEVEL")) {
    return place > 0 && list[place - 1].IsMap() ? &list[place - 1] : nullptr;
  }
  if (std::strncmp(name, "GL_", 3) != 0) return nullptr;
  const auto names_map = [&](const LumpItem& item) {
    return item.IsMap() && std::strncmp(item.name, name + 3, 5) == 0 && strnlen(item.name, 8) <= 5;
  };
  for (size_t i = place; i-- > 0;) {
    if (names_map(list[i])) return &list[i];
  }
  for (size_t i = place + 1; i < list.size(); ++i) {
    if (names_map(list[i])) return &list[i];
  }
  return nullptr;
}

}  // namespace

SharedBytes::SharedBytes(std::vector<uint8_t> bytes) : block_(new Block) {
  block_->bytes = std::move(bytes);
  block_->start = block_->bytes.data();
  block_->size = block_->bytes.size();
}

SharedBytes SharedBytes::Unset(size_t size) {
  SharedBytes made;
  made.block_ = new Block;
  // Default-initialised: the array's bytes are left as the allocator gives them.
  made.block_->unset.reset(new uint8_t[size]);
  made.block_->start = made.block_->unset.get();
  made.block_->size = size;
  return made;
}

SharedBytes::SharedBytes(const SharedBytes& other) noexcept : block_(other.block_) {
  if (block_ != nullptr) block_->references.fetch_add(1, std::memory_order_relaxed);
}

SharedBytes::~SharedBytes() {
  if (block_ != nullptr && block_->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block_;
}

namespace {

// A lump's size is 32-bit in the directory; one past that could never be
// written, and the writer would end the run for it.
uint32_t LumpSize(size_t size) {
  if (size > UINT32_MAX) FatalError("Output archive would pass the 4 GiB limit of the WAD format");
  return static_cast<uint32_t>(size);
}

}  // namespace

LumpData::LumpData(std::vector<uint8_t> bytes) : size_(LumpSize(bytes.size())) {
  // An empty table needs no bytes at all.
  if (!bytes.empty()) storage_ = SharedBytes(std::move(bytes));
}

LumpData LumpData::Zeros(size_t size) {
  LumpData zeros;
  zeros.size_ = LumpSize(size);
  return zeros;
}

LumpItem::LumpItem(const LumpItem& other)
    : data(other.data), marker(other.marker ? std::make_unique<MapMarker>(*other.marker) : nullptr) {
  std::memcpy(name, other.name, 8);
}

LumpItem& LumpItem::operator=(const LumpItem& other) {
  if (this != &other) *this = LumpItem(other);
  return *this;
}

MapMarker& LumpItem::Marker() {
  if (marker == nullptr) marker = std::make_unique<MapMarker>();
  return *marker;
}

const LumpList& LumpItem::MapLumps() const {
  static const LumpList kNoLumps;
  return marker != nullptr ? marker->lumps : kNoLumps;
}

LumpItem* FindLump(LumpList& list, const char* name) {
  for (LumpItem& item : list) {
    if (LumpNameEquals(item.name, name)) return &item;
  }
  return nullptr;
}

LumpItem& ReplaceLump(LumpList& list, const char* name, std::vector<uint8_t> data) {
  LumpItem* item = FindLump(list, name);
  if (item == nullptr) {
    item = &list.emplace_back();
    // Zero-padded; a name of eight characters keeps all eight, unterminated.
    for (size_t i = 0; i < 8 && name[i] != '\0'; ++i) item->name[i] = name[i];
  }
  item->data = std::move(data);
  if (item->marker != nullptr) item->marker->is_map = false;
  return *item;
}

std::vector<const LumpItem*> MapLumpOrder(const LumpList& list) {
  // The first lump of each known name, in table order, then every other lump
  // in its own order.
  std::vector<const LumpItem*> order;
  order.reserve(list.size());
  std::vector<bool> taken(list.size(), false);
  for (const char* name : kCanonicalMapOrder) {
    for (size_t i = 0; i < list.size(); ++i) {
      if (!LumpNameEquals(list[i].name, name)) continue;
      order.push_back(&list[i]);
      taken[i] = true;
      break;
    }
  }
  for (size_t i = 0; i < list.size(); ++i) {
    if (!taken[i]) order.push_back(&list[i]);
  }
  return order;
}

void DropStaleGlNodes(Archive& archive) {
  LumpList& list = archive.top_list;
  // Owners are found in the input's list, which stays whole until the end.
  std::vector<bool> dropped(list.size(), false);
  for (size_t place = 0; place < list.size(); ++place) {
    LumpItem* owner = GlNodesOwner(list, place);
    if (owner == nullptr) continue;
    owner->Marker().had_gl_nodes = true;
    dropped[place] = true;
    while (place + 1 < list.size() && IsGlNodeLump(list[place + 1].name)) dropped[++place] = true;
  }
  // Closed up in place: a second list would double what a large directory costs.
  size_t kept = 0;
  for (size_t place = 0; place < list.size(); ++place) {
    if (dropped[place]) continue;
    if (kept != place) list[kept] = std::move(list[place]);
    ++kept;
  }
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(kept), list.end());
}
