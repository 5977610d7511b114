// Linked lists: order of insertion, exchange, unlink, validity and its walk limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/list/ListLib.h"
#include "library/testing/TestSupport.h"

namespace {

using testsupport::AssertDescriptions;
using Texts = std::vector<std::string>;

// Link is deliberately usable away from offset 0: with 8-byte pointers it lies at offset 8, so
// getting from a node to its record takes BASE_CR, not a plain cast.
struct ITEM {
  char Name;
  LIST_NODE Link;
};

// A head and a few named nodes; Order() walks the list with the library's own walk.
class ListTest : public ::testing::Test {
 protected:
  LIST_NODE Head;
  ITEM Items[5] = {{'A', {}}, {'B', {}}, {'C', {}}, {'D', {}}, {'E', {}}};

  void SetUp() override { InitListHead(&Head); }

  // Takes 'A' to 'E' only, as the letter is the index: 'C' gives Items[2].
  LIST_NODE *Node(char Name) { return &Items[Name - 'A'].Link; }

  void AppendAll(const char *Names) {
    for (; *Names; Names++) {
      AppendListEntry(&Head, Node(*Names));
    }
  }

  std::string Order() {
    std::string Out;
    for (LIST_NODE *Link = GetFirstNode(&Head); !IsListEnd(&Head, Link); Link = GetNodeAfter(&Head, Link)) {
      Out.push_back(BASE_CR(Link, ITEM, Link)->Name);
      // There are only five items, so an eleventh name means the links form a loop that misses the
      // head; stopping here turns a hang into a failed comparison.
      if (Out.size() > 10) break;
    }
    return Out;
  }

  // The order walked backwards, which must mirror Order() in a well-linked list.
  std::string ReverseOrder() {
    std::string Out;
    // The node before the head is the last one. Each name goes in at the front, so a sound list
    // reads the same here as in Order().
    for (LIST_NODE *Link = GetNodeBefore(&Head, &Head); Link != &Head; Link = GetNodeBefore(&Head, Link)) {
      Out.insert(Out.begin(), BASE_CR(Link, ITEM, Link)->Name);
      if (Out.size() > 10) break;
    }
    return Out;
  }
};

TEST_F(ListTest, FreshHeadIsEmpty) {
  EXPECT_TRUE(IsListEmpty(&Head));
  EXPECT_EQ(GetFirstNode(&Head), &Head);
  EXPECT_TRUE(IsListEnd(&Head, GetFirstNode(&Head)));
  EXPECT_EQ(Head.ForwardLink, &Head);
  EXPECT_EQ(Head.BackLink, &Head);
}

TEST_F(ListTest, AppendKeepsOrderAndPrependReversesIt) {
  EXPECT_EQ(AppendListEntry(&Head, Node('A')), &Head);
  AppendListEntry(&Head, Node('B'));
  AppendListEntry(&Head, Node('C'));
  EXPECT_EQ(Order(), "ABC");
  EXPECT_EQ(ReverseOrder(), "ABC");

  LIST_NODE Other;
  InitListHead(&Other);
  EXPECT_EQ(PrependListEntry(&Other, Node('D')), &Other);
  // Each prepend lands directly behind the head, so D then E reads E, D.
  PrependListEntry(&Other, Node('E'));
  EXPECT_EQ(BASE_CR(GetFirstNode(&Other), ITEM, Link)->Name, 'E');
  EXPECT_EQ(BASE_CR(GetNodeAfter(&Other, Node('E')), ITEM, Link)->Name, 'D');
  EXPECT_TRUE(IsListEnd(&Other, GetNodeAfter(&Other, Node('D'))));
  EXPECT_TRUE(AssertDescriptions().empty());
}

TEST_F(ListTest, ExchangeSwapsPositions) {
  struct Case {
    char First, Second;
    const char *Expected;
  };
  // The rows reach the different exits of ExchangeListEntries. For A and E, the node after A (B)
  // is remembered, A moves behind E, then E moves in front of B: EBCDA. For B and C the remembered
  // node is C itself, so moving B behind C already finishes the swap.
  const Case Cases[] = {
      {'B', 'C', "ACBDE"},                       // adjacent, first before second
      {'C', 'B', "ACBDE"},                       // adjacent, second before first
      {'A', 'E', "EBCDA"},                       // the two ends
      {'B', 'D', "ADCBE"},                       // apart
      {'D', 'B', "ADCBE"}, {'C', 'C', "ABCDE"},  // with itself
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(std::string(1, C.First) + C.Second);
    // Starts each row from an empty head; appending then overwrites both links of every node, so
    // nothing of the previous row's order remains.
    InitListHead(&Head);
    AppendAll("ABCDE");
    EXPECT_EQ(ExchangeListEntries(Node(C.First), Node(C.Second)), Node(C.Second));
    EXPECT_EQ(Order(), C.Expected);
    // An exchange that set only the forward links right would pass Order() and fail here.
    EXPECT_EQ(ReverseOrder(), C.Expected);
  }
  EXPECT_TRUE(AssertDescriptions().empty());
}

TEST_F(ListTest, UnlinkDuringAWalkReturnsTheNextNode) {
  AppendAll("ABC");
  std::string Kept;
  for (LIST_NODE *Link = GetFirstNode(&Head); !IsListEnd(&Head, Link);) {
    if (BASE_CR(Link, ITEM, Link)->Name == 'B') {
      // The unlinked node's forward link is returned, so after B the walk goes on at C.
      Link = UnlinkListEntry(Link);
    } else {
      Kept.push_back(BASE_CR(Link, ITEM, Link)->Name);
      Link = GetNodeAfter(&Head, Link);
    }
  }
  EXPECT_EQ(Kept, "AC");
  EXPECT_EQ(Order(), "AC");
  EXPECT_EQ(ReverseOrder(), "AC");
}

TEST_F(ListTest, TypedWalksSeeEveryRecordInOrder) {
  std::string Seen;
  for (ITEM *Item : LIST_ITEMS(&Head, ITEM, Link)) {
    Seen.push_back(Item->Name);
  }
  EXPECT_EQ(Seen, "");  // an empty list has no records

  AppendAll("ABCD");
  for (ITEM *Item : LIST_ITEMS(&Head, ITEM, Link)) {
    Seen.push_back(Item->Name);
  }
  EXPECT_EQ(Seen, "ABCD");

  // The safe walk lets the body unlink the record it is on, the first and last included.
  Seen.clear();
  // The next node is read before the body runs. With LIST_ITEMS, clearing A's links would make the
  // step from A yield null and end the walk after one record.
  for (ITEM *Item : LIST_ITEMS_SAFE(&Head, ITEM, Link)) {
    Seen.push_back(Item->Name);
    if (Item->Name != 'C') {
      UnlinkListEntry(&Item->Link);
      Item->Link = {};  // as a freed record would be: never followed again
    }
  }
  EXPECT_EQ(Seen, "ABCD");
  EXPECT_EQ(Order(), "C");
  EXPECT_TRUE(AssertDescriptions().empty());
}

TEST_F(ListTest, TypedWalkOfABrokenListStops) {
  AppendAll("AB");
  // The head's own links are intact, so GetFirstNode reports the list but still returns A. The
  // step after A then yields null, which ends the walk.
  Node('A')->ForwardLink = nullptr;
  size_t Steps = 0;
  for (ITEM *Item : LIST_ITEMS(&Head, ITEM, Link)) {
    (void)Item;
    if (++Steps > 10) break;
  }
  EXPECT_LE(Steps, 1u);
  EXPECT_FALSE(AssertDescriptions().empty());  // the broken list is reported
}

TEST_F(ListTest, UnlinkingTheOnlyNodeLeavesAnEmptyList) {
  AppendAll("A");
  // The only node has the head on both sides, so the returned next node is the head.
  EXPECT_EQ(UnlinkListEntry(Node('A')), &Head);
  EXPECT_TRUE(IsListEmpty(&Head));
  // The node keeps its former links.
  EXPECT_EQ(Node('A')->ForwardLink, &Head);
  EXPECT_EQ(Node('A')->BackLink, &Head);
  EXPECT_TRUE(AssertDescriptions().empty());
}

TEST_F(ListTest, UnlinkingAnEmptyListIsReported) {
  // A lone head is a valid ring, so it is the self-link that triggers the report. Removing it from
  // itself changes nothing, and it is returned as its own next node.
  EXPECT_EQ(UnlinkListEntry(&Head), &Head);
  EXPECT_TRUE(IsListEmpty(&Head));
  EXPECT_EQ(AssertDescriptions(), Texts{"!IsListEmpty (Entry)"});
}

TEST_F(ListTest, SecondUnlinkIsReportedAndLeavesTheListAlone) {
  AppendAll("ABC");
  UnlinkListEntry(Node('B'));
  // B still points at C, but the ring is now A, C, head. A walk from B never returns to B, so the
  // node counts as invalid and only its stale forward link is returned.
  EXPECT_EQ(UnlinkListEntry(Node('B')), Node('C'));
  EXPECT_EQ(AssertDescriptions(), Texts{"!IsListEmpty (Entry)"});
  EXPECT_EQ(Order(), "AC");

  // A node inserted between the old neighbours survives a stale unlink.
  testsupport::ClearAssertReports();
  InitListHead(&Head);
  AppendAll("ABC");
  UnlinkListEntry(Node('B'));
  UnlinkListEntry(Node('C'));
  AppendListEntry(&Head, Node('D'));
  AppendListEntry(&Head, Node('C'));  // now A D C; B still points at A and C
  // Relinking B's old neighbours would join A directly to C and drop D, giving "AC".
  UnlinkListEntry(Node('B'));
  EXPECT_EQ(AssertDescriptions(), Texts{"!IsListEmpty (Entry)"});
  EXPECT_EQ(Order(), "ADC");
  EXPECT_EQ(ReverseOrder(), "ADC");
}

TEST_F(ListTest, NullHeadAndLinksAreReportedWithoutBeingFollowed) {
  EXPECT_FALSE(InternalBaseLibIsListValid(nullptr));
  EXPECT_EQ(AssertDescriptions(), Texts{"List != ((void *) 0)"});

  // Cleared so that the next comparison sees only the reports of the broken nodes.
  testsupport::ClearAssertReports();
  LIST_NODE Broken = {nullptr, &Head};
  EXPECT_FALSE(InternalBaseLibIsListValid(&Broken));
  Broken = {&Head, nullptr};
  EXPECT_FALSE(InternalBaseLibIsListValid(&Broken));
  EXPECT_EQ(AssertDescriptions(), (Texts{"List->ForwardLink != ((void *) 0)", "List->BackLink != ((void *) 0)"}));

  testsupport::ClearAssertReports();
  EXPECT_EQ(InitListHead(nullptr), nullptr);
  // Broken now has a forward link but no back link. The operations on it must leave both links as
  // they are, which is checked below.
  EXPECT_EQ(AppendListEntry(&Broken, Node('A')), &Broken);
  EXPECT_EQ(PrependListEntry(&Broken, Node('A')), &Broken);
  EXPECT_TRUE(IsListEmpty(&Broken));
  // GetFirstNode returns the head itself for such a list, so a walk ends before its first record.
  EXPECT_TRUE(IsListEnd(&Broken, GetFirstNode(&Broken)));
  EXPECT_EQ(UnlinkListEntry(nullptr), nullptr);
  EXPECT_EQ(Broken.ForwardLink, &Head);
  EXPECT_EQ(Broken.BackLink, nullptr);
  // InitListHead gives one report. The five operations on Broken give two each, first the null
  // link and then the failed check under the caller's text, and unlinking null gives the last two:
  // 13 in all.
  EXPECT_EQ(
      AssertDescriptions(),
      (Texts{"ListHead != ((void *) 0)", "List->BackLink != ((void *) 0)", "InternalBaseLibIsListValid (ListHead)",
             "List->BackLink != ((void *) 0)", "InternalBaseLibIsListValid (ListHead)",
             "List->BackLink != ((void *) 0)", "InternalBaseLibIsListValid (ListHead)",
             "List->BackLink != ((void *) 0)", "InternalBaseLibIsListValid (List)", "List->BackLink != ((void *) 0)",
             "InternalBaseLibIsListValid (List)", "List != ((void *) 0)", "!IsListEmpty (Entry)"}));
}

// A list built by hand (appending one by one would walk the list each time).
std::vector<LIST_NODE> LinkedRing(LIST_NODE &Head, size_t Count) {
  // The ring points into this vector's storage, so the caller must keep the returned vector alive,
  // and unresized, while it uses Head.
  std::vector<LIST_NODE> Nodes(Count);
  LIST_NODE *Previous = &Head;
  for (LIST_NODE &Node : Nodes) {
    Previous->ForwardLink = &Node;
    Node.BackLink = Previous;
    Previous = &Node;
  }
  // Closes the ring. With Count 0, Previous is still the head, which then links to itself as an
  // empty list.
  Previous->ForwardLink = &Head;
  Head.BackLink = Previous;
  return Nodes;
}

TEST(ListWalkLimitTest, ListOf999998NodesIsValidOneMoreIsNot) {
  LIST_NODE Head;
  // 999,998 nodes bring the walk back to the head on step 999,999, the last one allowed.
  std::vector<LIST_NODE> Nodes = LinkedRing(Head, LIST_WALK_LIMIT - 2);
  EXPECT_TRUE(InternalBaseLibIsListValid(&Head));
  EXPECT_FALSE(IsListEmpty(&Head));
  EXPECT_TRUE(testsupport::AssertReports().empty());

  // One node more needs 1,000,000 steps, so the walk gives up one step short of the head.
  std::vector<LIST_NODE> Longer = LinkedRing(Head, LIST_WALK_LIMIT - 1);
  EXPECT_FALSE(InternalBaseLibIsListValid(&Head));
  // Only the length is wrong: the operations report it and still work.
  EXPECT_FALSE(IsListEmpty(&Head));
  EXPECT_EQ(GetFirstNode(&Head), &Longer[0]);
  // The direct validity call above returns FALSE without a report, since no link is null; only
  // IsListEmpty and GetFirstNode add their texts.
  EXPECT_EQ(AssertDescriptions(),
            (Texts{"InternalBaseLibIsListValid (ListHead)", "InternalBaseLibIsListValid (List)"}));
}

TEST(ListWalkLimitTest, RingThatMissesTheHeadIsInvalid) {
  LIST_NODE Head, A, B;
  Head = {&A, &B};
  A = {&B, &Head};
  // No link is null, so only the step limit ends the walk through A and B.
  B = {&A, &A};  // B loops back to A, never to the head
  EXPECT_FALSE(InternalBaseLibIsListValid(&Head));
  // The head's own links are usable, so the append is reported but still carried out; just the
  // report is checked.
  AppendListEntry(&Head, &B);
  EXPECT_EQ(AssertDescriptions(), Texts{"InternalBaseLibIsListValid (ListHead)"});
}

}  // namespace
