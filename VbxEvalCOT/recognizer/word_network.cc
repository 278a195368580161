/*
 * Builds the graphs that WordNetwork holds. Each builder appends nodes, links them by the indices
 * AddNode returned, and registers an entry and an exit node in the two lists, which must stay in
 * step because a position stands for the same network form in both.
 */
#include "VbxEvalCOT/recognizer/word_network.h"

#include <cstdio>
#include <set>

#include "VbxEvalCOT/recognizer/hmm_model_set.h"

namespace recognizer {

// An empty network passes, as it has no node to refuse.
bool WordNetwork::ModelsBelow(int model_count) const {
  for (const NetworkNode& n : nodes_) {
    if (n.model < 0 || n.model >= model_count) return false;
  }
  return true;
}

void BuildCentrePhoneList(const HmmModelSet& models, std::vector<int>* list) {
  if (!models.has_names()) return;
  list->clear();
  std::set<std::string> seen;
  for (int i = 0; i < models.model_count(); ++i) {
    if (i == models.sil() || i == models.sp()) continue;
    // insert reports true only for a centre not met before, so of "aa" and "k-aa+t" the one with
    // the lower index is kept.
    if (seen.insert(GetTriphoneCenter(models.name(i))).second) list->push_back(i);
  }
}

void InitNetwork(WordNetwork* net, const std::vector<int>& models, int sp) {
  const int hub = net->AddNode(sp, -1);
  // Inserted at the front so that the loop takes position 0 even when templates were added
  // earlier; those move up by one.
  net->start_list().insert(net->start_list().begin(), hub);
  net->end_list().insert(net->end_list().begin(), hub);
  for (int model : models) {
    if (model == sp) continue;
    const int node = net->AddNode(model, 0);
    net->Link(hub, node);
    net->Link(node, hub);
  }
}

void AddModelListTemplate(WordNetwork* net, const std::vector<int>& models, int separator) {
  if (models.empty()) return;
  int previous = net->AddNode(models[0], -1);
  net->start_list().push_back(previous);
  int separators = models[0] == separator ? 1 : 0;
  for (size_t i = 1; i < models.size(); ++i) {
    const int node = net->AddNode(models[i], separators);
    net->Link(previous, node);
    // Counted after the separator's own node is made, so it belongs to the word it ends: silence,
    // a, separator, b get the ids -1, 0, 0, 1.
    if (models[i] == separator) ++separators;
    previous = node;
  }
  net->end_list().push_back(previous);
}

void AddSentenceLoop(WordNetwork* net, const std::vector<int>& models, int hub, int separator) {
  if (models.empty()) return;
  const int hub_node = net->AddNode(hub, -1);
  net->start_list().push_back(hub_node);
  net->end_list().push_back(hub_node);
  int current = hub_node;
  int words = 0;
  for (int model : models) {
    if (model == hub) continue;
    const int node = net->AddNode(model, words);
    net->Link(current, node);
    current = node;
    // Each word becomes a separate branch: after its separator the next model hangs from the hub
    // again, so any word may follow any other.
    if (model == separator) {
      net->Link(node, hub_node);
      ++words;
      current = hub_node;
    }
  }
  std::printf("%d word, start %d links\n", words, int(net->nodes()[hub_node].successors.size()));
}

}  // namespace recognizer
