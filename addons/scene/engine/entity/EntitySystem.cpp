/*
 * Runs one engine's entities: it holds the batches, keeps the root list and consumes the two
 * blocks shared with JavaScript. A refresh runs the command stream, resolves the dirty handlers
 * once into listed_, composes those entities on this thread or the pool, marks them changed,
 * empties the list and walks the roots. listed_ holds raw pointers, so the compose and mark steps
 * need resolveListed before them, with no batch destroyed in between. Appending to the dirty list
 * takes a lock, because worker threads may do it together.
 */
#include "addons/scene/engine/entity/EntitySystem.h"

#include <algorithm>
#include <cstring>

#include "addons/scene/common/StreamReader.h"
#include "addons/scene/engine/entity/EntityCommand.h"

namespace tarvo::engine {

namespace {

// Copying the bytes puts no demand on alignment and keeps the host's byte order, so the shared
// little-endian format relies on a little-endian host.
uint32_t loadSharedWord(const uint8_t* bytes, uint64_t offset) {
  uint32_t word;
  std::memcpy(&word, bytes + offset, sizeof word);
  return word;
}

void storeSharedWord(uint8_t* bytes, uint64_t offset, uint32_t word) {
  std::memcpy(bytes + offset, &word, sizeof word);
}

// The operand words of a command, or for the two array commands the count
// word that precedes their arrays; 0 for an unknown opcode.
uint64_t entityCommandOperandWords(uint32_t opcode) {
  switch (opcode) {
    case kSetParent:
    case kBindBone: return 2;
    case kInsertChild: return 3;
    case kAddRoot:
    case kRemoveFromParent:
    case kResetSubtree:
    case kBindBones:
    case kUnbindBone:
    case kUnbindBones:
    case kEnable:
    case kDisable: return 1;
    default: return 0;
  }
}

}  // namespace

EntitySystem::EntitySystem(EngineOwner& owner, WorkerPool& pool)
    : owner_(&owner),
      batches_(&owner),
      dirtyEntities_(owner.allocateMemory(kSharedBlockSize)),
      entityCommands_(owner.allocateMemory(kSharedBlockSize)),
      pool_(&pool),
      workerCount_(pool.workerCount()) {}

EntitySystem::~EntitySystem() {
  // The batches go first: their entities take themselves off the root list.
  while (!batches_.records().empty()) batches_.destroy(batches_.records().begin()->first);
  owner_->releaseMemory(dirtyEntities_);
  owner_->releaseMemory(entityCommands_);
}

CreationResult EntitySystem::createBatch(uint32_t count, bool is3D) {
  // The limit keeps each position inside the handler's sub-index bits; a larger one would spill
  // into the bits that name the batch.
  if (count == 0 || count > kHandlerSubIndexMask) return {};
  EntityBatch* batch = batches_.allocate();
  if (batch == nullptr) return {};
  if (!batch->build(*this, count, is3D)) {
    batches_.destroy(batch->handler());
    return {};
  }
  ++batchGeneration_;
  return {batch->handler(), batch->memoryBlock()};
}

void EntitySystem::destroyBatch(Handler handler) {
  batches_.destroy(handler);
  // An unknown handler moves the generation on too, which at most costs a holder of cached
  // pointers a needless lookup.
  ++batchGeneration_;
}

Entity* EntitySystem::findEntity(Handler handler) const {
  const EntityBatch* batch = batches_.find(handler);
  return batch == nullptr ? nullptr : batch->entity(handlerSubIndex(handler));
}

void EntitySystem::setEntityName(Handler handler, std::string_view name) {
  if (Entity* entity = findEntity(handler)) entity->setName(name);
}

void EntitySystem::addRoot(Entity* entity) {
  if (entity->parent() == nullptr) roots_.push_back(entity);
}

bool EntitySystem::isRoot(const Entity* entity) const {
  return std::find(roots_.begin(), roots_.end(), entity) != roots_.end();
}

void EntitySystem::removeRoot(const Entity* entity) {
  // Has to run before the entity gains a parent, since afterwards this returns early and the
  // pointer stays in roots_.
  if (entity->parent() != nullptr) return;
  roots_.erase(std::remove(roots_.begin(), roots_.end(), entity), roots_.end());
}

void EntitySystem::refreshRoots() {
  // The walk must not add or remove roots, as either could invalidate this loop's iterators.
  for (Entity* root : roots_) root->refreshSubtree();
}

}  // namespace tarvo::engine

namespace tarvo::engine {

void EntitySystem::refreshWorldTransform() {
  // Commands run first, so the root walk below already sees this frame's changes to the hierarchy
  // and to which entities are enabled.
  executeEntityCommands(false);
  resolveListed();
  composeResolved();
  markResolved(false);
  // The count is cleared before the root walk because bones append to the same list during it;
  // clearing afterwards would lose their bound entities.
  setListedCount(0);
  refreshRoots();
}

void EntitySystem::executeEntityCommands(bool recursive) {
  auto* block = static_cast<uint8_t*>(entityCommands_.data);
  if (block == nullptr) return;
  const uint32_t length = loadSharedWord(block, 0);
  if (length == 0) return;
  StreamReader reader(block, kSharedBlockSize);
  reader.begin();
  const uint64_t end = std::min<uint64_t>(kStreamLengthWordSize + uint64_t{length}, kSharedBlockSize);
  // Whether `words` more words lie inside the stream, in 64 bits: an array
  // of 2^32 - 1 handlers must not wrap into a pass.
  const auto holds = [&](uint64_t words) { return words <= (end - reader.cursor()) / 4; };
  while (reader.check(4, 4, 0) >= 0) {
    const uint32_t opcode = reader.readU32();
    uint64_t words = entityCommandOperandWords(opcode);
    if (!holds(words)) break;
    const uint8_t* operands = reader.pointer();
    if (opcode == kBindBones || opcode == kUnbindBones) {
      // For kBindBones with n = 3 the total is 1 + 2 * 3 = 7 words, so 28 bytes are skipped. The
      // count word is checked before it is read, and the arrays before the command runs.
      words += (opcode == kBindBones ? 2 : 1) * uint64_t{loadSharedWord(operands, 0)};
      if (!holds(words)) break;
    }
    runEntityCommand(opcode, operands, recursive);
    reader.skip(static_cast<uint32_t>(4 * words));
  }
  // Clearing L also discards whatever follows a command that did not fit, so it is not tried again
  // in the next refresh.
  storeSharedWord(block, 0, 0);
}

void EntitySystem::runEntityCommand(uint32_t opcode, const uint8_t* operands, bool recursive) {
  // Positions count words here, while loadSharedWord takes a byte offset. A handler that names no
  // entity gives null, and that command or array item is skipped.
  const auto entity = [&](uint64_t position) { return findEntity(loadSharedWord(operands, 4 * position)); };
  switch (opcode) {
    case kAddRoot:
      if (Entity* target = entity(0)) addRoot(target);
      break;
    case kSetParent: {
      Entity* parent = entity(0);
      Entity* child = entity(1);
      if (parent != nullptr && child != nullptr && parent != child && parent->is3D() == child->is3D()) {
        parent->setParent(child);
      }
      break;
    }
    case kInsertChild: {
      Entity* parent = entity(0);
      Entity* child = entity(1);
      if (parent != nullptr && child != nullptr && parent != child) {
        parent->insertChild(child, loadSharedWord(operands, 8));
      }
      break;
    }
    case kRemoveFromParent:
      if (Entity* target = entity(0)) target->removeFromParent();
      break;
    case kResetSubtree:
      if (Entity* target = entity(0)) target->resetSubtree();
      break;
    case kBindBone: {
      Entity* target = entity(0);
      Entity* bone = entity(1);
      if (target != nullptr && bone != nullptr) target->bindToBone(bone);
      break;
    }
    case kBindBones: {
      const uint64_t count = loadSharedWord(operands, 0);
      for (uint64_t i = 0; i < count; ++i) {
        // With n = 2 the entities are operand words 1 and 2, and their bones are words 3 and 4.
        Entity* target = entity(1 + i);
        Entity* bone = entity(1 + count + i);
        if (target != nullptr && bone != nullptr) target->bindToBone(bone);
      }
      break;
    }
    case kUnbindBone:
      if (Entity* target = entity(0)) target->unbindFromBone();
      break;
    case kUnbindBones: {
      const uint64_t count = loadSharedWord(operands, 0);
      for (uint64_t i = 0; i < count; ++i) {
        if (Entity* target = entity(1 + i)) target->unbindFromBone();
      }
      break;
    }
    case kEnable:
      // Marks only on the step from disabled to enabled, so a repeated enable causes no further
      // marking.
      if (Entity* target = entity(0); target != nullptr && !target->enabled()) {
        target->setEnabled(true);
        target->markChanged(recursive);
      }
      break;
    case kDisable:
      if (Entity* target = entity(0)) target->setEnabled(false);
      break;
    default: break;  // an unknown opcode is its own word alone
  }
}

uint32_t EntitySystem::listedCount() const {
  const auto* block = static_cast<const uint8_t*>(dirtyEntities_.data);
  return block == nullptr ? 0 : std::min(loadSharedWord(block, 0), kDirtyListCapacity);
}

Handler EntitySystem::listedHandler(uint32_t position) const {
  // The last position, 12286, sits at byte 49148, so its four bytes finish exactly at the block's
  // end.
  return loadSharedWord(static_cast<const uint8_t*>(dirtyEntities_.data), 4 + 4 * uint64_t{position});
}

void EntitySystem::setListedCount(uint32_t count) {
  if (dirtyEntities_.data != nullptr) storeSharedWord(static_cast<uint8_t*>(dirtyEntities_.data), 0, count);
}

std::vector<EntitySystem::ComposeRange> EntitySystem::composeSplit(uint32_t count, uint32_t workers) {
  std::vector<ComposeRange> ranges;
  if (workers == 0 || count < kComposePerWorker * uint64_t{workers}) return ranges;
  // For 35 entities and 4 workers the share is 8, giving [0, 8), [8, 16), [16, 24) and [24, 35).
  const uint32_t share = count / workers;
  for (uint32_t k = 0; k + 1 < workers; ++k) ranges.push_back({k * share, (k + 1) * share});
  ranges.push_back({(workers - 1) * share, count});
  return ranges;
}

void EntitySystem::resolveListed() {
  const uint32_t count = listedCount();
  listed_.resize(count);
  for (uint32_t position = 0; position < count; ++position) listed_[position] = findEntity(listedHandler(position));
}

void EntitySystem::composeListed(uint32_t begin, uint32_t end, uint64_t pass) const {
  for (uint32_t position = begin; position < end; ++position) {
    Entity* entity = listed_[position];
    // Two tasks may both hold an entity listed twice: one composes it.
    if (entity != nullptr && (pass == 0 || entity->claimCompose(pass))) entity->compose();
  }
}

void EntitySystem::composeResolved() {
  const auto count = static_cast<uint32_t>(listed_.size());
  if (count == 0) return;
  const std::vector<ComposeRange> ranges = composeSplit(count, workerCount_);
  bool composed = false;
  if (!ranges.empty()) {
    // Counting up before use keeps the first pass away from 0, which composeListed takes to mean
    // that no claim is needed.
    const uint64_t pass = ++composePass_;
    std::vector<WorkerPool::Task> tasks;
    tasks.reserve(ranges.size());
    for (const ComposeRange& range : ranges) {
      tasks.emplace_back([this, range, pass] { composeListed(range.begin, range.end, pass); });
    }
    composed = pool_->submit(tasks);
    // The tasks read listed_ and write the entities' local matrices, so both must be left alone
    // until every task has ended.
    if (composed) pool_->waitAll();
  }
  if (!composed) composeListed(0, count, 0);  // a short list, or a stopped pool
  for (Entity* entity : listed_) {
    if (entity != nullptr) entity->bumpSubtreeChangeCounter();
  }
}

void EntitySystem::markResolved(bool withDescendants) {
  for (Entity* entity : listed_) {
    if (entity != nullptr) entity->markChanged(withDescendants);
  }
}

void EntitySystem::syncLocalTransform() {
  resolveListed();
  composeResolved();
}

void EntitySystem::markListedEntities(bool withDescendants) {
  resolveListed();
  markResolved(withDescendants);
}

void EntitySystem::pushDirtyEntity(const Entity* entity) {
  auto* block = static_cast<uint8_t*>(dirtyEntities_.data);
  if (block == nullptr) return;
  const std::lock_guard<std::mutex> lock(dirtyMutex_);
  const uint32_t count = loadSharedWord(block, 0);
  // A count JavaScript left above the capacity counts as full.
  if (count >= kDirtyListCapacity) return;
  // The handler goes in before the count that covers it, and both writes happen under the lock, so
  // two workers cannot take the same slot.
  storeSharedWord(block, 4 + 4 * uint64_t{count}, entity->handler());
  storeSharedWord(block, 0, count + 1);
}

}  // namespace tarvo::engine
