#include "core/chain.h"

#include <gtest/gtest.h>

#include <map>

#include "core/stand_ins.h"

namespace kolvane {
namespace {

// a.txd holds the most names, so it ranks first; b.txd and c.txd both hold "rim", and b.txd,
// with more hits, ranks before c.txd.
TextureIndex folder() {
    return TextureIndex({"/f/a.txd", "/f/b.txd", "/f/c.txd", "/f/d.txd"},
                        {lower_name_set({"Body", "Glass", "Light"}), lower_name_set({"glass", "RIM", "tyre"}),
                         lower_name_set({"rim", "plate"}), lower_name_set({"sky"})});
}

TEST(Chain, WhoSuppliesEachName) {
    const TextureIndex index = folder();
    const struct Case {
        const char* name;
        std::vector<std::string> wanted;
        bool borrow;
        std::string first;
        std::vector<Borrowed> borrowed;
        std::vector<std::string> unsupplied;
        std::vector<std::string> read;
    } cases[] = {
        {"the best holds everything: nothing more is read", {"body", "light"}, true, "", {}, {}, {"/f/a.txd"}},
        {"two suppliers in rank order; the better one wins on a shared name",
         {"body", "glass", "light", "rim", "tyre", "plate"},
         true,
         "",
         {{"plate", "/f/c.txd"}, {"rim", "/f/b.txd"}, {"tyre", "/f/b.txd"}},
         {},
         {"/f/a.txd", "/f/b.txd", "/f/c.txd"}},
        {"a name no dictionary holds", {"body", "chrome"}, true, "", {}, {"chrome"}, {"/f/a.txd"}},
        {"the chain off", {"body", "rim", "chrome"}, false, "", {}, {"chrome", "rim"}, {"/f/a.txd"}},
        {"the applied dictionary wins over a better-ranked one",
         {"body", "glass", "rim"},
         true,
         "/f/b.txd",
         {{"body", "/f/a.txd"}},
         {},
         {"/f/b.txd", "/f/a.txd"}},
        {"no dictionary holds anything: the first by name, nothing borrowed", {"chrome"}, true, "", {}, {"chrome"}, {"/f/a.txd"}},
        {"nothing wanted", {}, true, "", {}, {}, {"/f/a.txd"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NameSet wanted(c.wanted.begin(), c.wanted.end());
        // With true, dictionaries without a single hit stay in the ranking. The chrome and
        // nothing-wanted rows depend on that, as ranked.front() needs an element.
        const std::vector<RankedDict> ranked = rank_dictionaries(index, wanted, true);
        const TextureChain chain = chain_textures(index, ranked, wanted, c.borrow, c.first);
        EXPECT_EQ(chain.first, c.first.empty() ? ranked.front().path : c.first);
        // Borrowed names come in name order, but the dictionaries to read come in rank order. In
        // the six-name row a.txd and b.txd tie at three hits and a.txd goes first; b.txd then
        // supplies rim and tyre, and c.txd is left with plate although it holds rim too.
        EXPECT_EQ(chain.borrowed, c.borrowed);
        EXPECT_EQ(chain.unsupplied, c.unsupplied);
        EXPECT_EQ(chain.dictionaries, c.read);
    }
    // Without a ranking there is no first dictionary, and "sky" stays unsupplied although d.txd in
    // the index holds it.
    const TextureChain none = chain_textures(index, {}, {"sky"});
    EXPECT_TRUE(none.first.empty());
    EXPECT_TRUE(none.dictionaries.empty());
    EXPECT_EQ(none.unsupplied, std::vector<std::string>{"sky"});
}

// The width is only a tag that tells the tests which texture was picked.
std::shared_ptr<rw::TextureDict> dict_of(const std::string& path, const std::vector<std::pair<std::string, int>>& textures) {
    auto d = std::make_shared<rw::TextureDict>();
    d->path = path;
    for (const auto& [name, width] : textures) {
        rw::Texture t;
        t.name = name;
        t.width = width;
        d->textures.push_back(t);
    }
    return d;
}

TEST(Chain, AppendsTheBorrowedTexturesFromTheirSuppliers) {
    const std::vector<Borrowed> borrowed = {
        {"plate", "/f/c.txd"}, {"rim", "/f/b.txd"}, {"tyre", "/f/b.txd"}, {"wheel", "/f/gone.txd"}};
    // b.txd lost "tyre" since it was indexed, and holds "rim" twice; gone.txd cannot be read.
    const std::map<std::string, std::shared_ptr<rw::TextureDict>> files = {
        {"/f/a.txd", dict_of("/f/a.txd", {{"body", 9}})},
        {"/f/b.txd", dict_of("/f/b.txd", {{"glass", 1}, {"Rim", 2}, {"rim", 3}})},
        {"/f/c.txd", dict_of("/f/c.txd", {{"rim", 4}, {"PLATE", 5}})},
    };
    std::vector<std::string> asked;
    // Logs each request, so the test sees the order of reads and any repeats. A null result stands
    // for a file that cannot be read.
    const auto source = [&](const std::string& path) -> std::shared_ptr<const rw::TextureDict> {
        asked.push_back(path);
        const auto it = files.find(path);
        return it == files.end() ? nullptr : it->second;
    };
    TextureChain chain;
    chain.first = "/f/a.txd";
    chain.borrowed = borrowed;
    const auto chained = chained_dictionary(chain, source);
    // Suppliers are asked in the order of the borrowed list and once each: b.txd lends two names
    // but is read a single time.
    EXPECT_EQ(asked, (std::vector<std::string>{"/f/a.txd", "/f/c.txd", "/f/b.txd", "/f/gone.txd"}));
    // The three are body, PLATE and Rim: tyre is no longer in b.txd and wheel's file is
    // unreadable, and both are left out without failing the rest. Borrowed names match whatever
    // the case, the texture keeps its own spelling, and the first of two equal names wins, hence
    // width 2.
    ASSERT_EQ(chained->textures.size(), 3u);
    EXPECT_EQ(chained->textures[1].name, "PLATE");
    EXPECT_EQ(chained->textures[2].name, "Rim");
    EXPECT_EQ(chained->textures[2].width, 2);
    // The source's dictionary is shared: extended in a copy, never in place.
    EXPECT_EQ(files.at("/f/a.txd")->textures.size(), 1u);

    // Nothing borrowed: the first as the source gave it, and no other read.
    asked.clear();
    chain.borrowed.clear();
    // This compares pointers: the source's own object comes back, not a copy.
    EXPECT_EQ(chained_dictionary(chain, source), files.at("/f/a.txd"));
    EXPECT_EQ(asked, std::vector<std::string>{"/f/a.txd"});
    EXPECT_EQ(chained_dictionary(TextureChain{}, source), nullptr);
}

// Stand-ins fill only what the whole chain lacks: not a name a lender supplies, not one the first
// holds broken, not one without a stand-in.
TEST(Chain, StandInsOnlyWhereNoDictionaryOfTheChainHasTheName) {
    auto first = dict_of("/f/a.txd", {{"body", 9}});
    first->skipped.push_back({"VehicleTyres128", "format: unsupported pixel format", rw::KIND_FORMAT});
    const std::map<std::string, std::shared_ptr<rw::TextureDict>> files = {
        {"/f/a.txd", first}, {"/f/c.txd", dict_of("/f/c.txd", {{"CarpBack", 5}})}};
    // at() throws for an unknown path, so drawn_dictionary must not ask the source when the chain
    // has no first dictionary.
    const auto source = [&](const std::string& path) -> std::shared_ptr<const rw::TextureDict> { return files.at(path); };
    TextureChain chain;
    chain.first = "/f/a.txd";
    chain.borrowed = {{"carpback", "/f/c.txd"}};
    const NameSet wanted = lower_name_set({"body", "carpback", "carplate", "vehicletyres128", "lapd1"});

    const auto drawn = drawn_dictionary(chain, wanted, true, source);
    ASSERT_EQ(drawn->textures.size(), 3u);
    EXPECT_EQ(drawn->textures[1].width, 5);  // the lender's, not a stand-in
    EXPECT_EQ(drawn->textures[2].name, "carplate");
    EXPECT_EQ(drawn->textures[2].format, STAND_IN_FORMAT);
    EXPECT_EQ(drawn->path, "/f/a.txd");

    EXPECT_EQ(drawn_dictionary(chain, wanted, false, source)->textures.size(), 2u);
    const auto alone = drawn_dictionary(TextureChain{}, wanted, true, source);
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->textures.size(), 3u);  // both plates and the tyres: no dictionary at all
    EXPECT_EQ(drawn_dictionary(TextureChain{}, wanted, false, source), nullptr);
}

}  // namespace
}  // namespace kolvane
