// Provider keys through their commands, against a migrated database.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "probe/keys.h"
#include "probe/provider_keys.h"
#include "support/command_call.h"
#include "support/process.h"

namespace kelvarine {
namespace {

namespace fs = std::filesystem;

// Tests here look at three places: what a command returns, what the table holds, and the key file
// on disk.
class ProviderKeyCommands : public testing::CommandsOnTestDb {
 protected:
  // Hands back the raw result unchecked, so a test can assert a refusal as well as a success.
  Result<OrderedJson> set_key(const std::string& provider, const std::string& key, const std::string& model = "m",
                              const std::string& base = "https://example.com/v1") {
    return call("set_provider_key", {{"provider", provider}, {"apiKey", key}, {"model", model}, {"baseUrl", base}});
  }

  // Folds a failure into text starting with "error: ", so a comparison with the expected JSON
  // prints the reason when it fails.
  std::string configs() {
    auto r = call("get_provider_configs");
    return r ? dump_compact(*r) : "error: " + r.error();
  }

  // Reads the key file again on each call, so decryption uses whatever key is on disk at that
  // moment, even after a test has damaged the file.
  probe::ProviderKeys loaded() {
    auto key = probe::load_crypto_key();
    EXPECT_TRUE(key);
    return probe::load_provider_keys(db.pool(), *key).value();
  }

  fs::path key_file() const { return home.data_dir() / ".crypto_key"; }
};

TEST_F(ProviderKeyCommands, FirstListingIsEmptyAndCreatesTheKeyFile) {
  EXPECT_EQ(configs(), "[]");
  ASSERT_TRUE(fs::exists(key_file()));
  // The listing alone creates the key, 32 raw bytes, before any provider has been saved.
  EXPECT_EQ(fs::file_size(key_file()), 32u);
}

TEST_F(ProviderKeyCommands, KeysAreTrimmedStoredEncryptedAndShownMasked) {
  const std::string key = "sk-live-0123456789abcdef";
  // U+3000 is the ideographic space, so trimming has to cover more than ASCII blanks.
  ASSERT_EQ(set_key("qwen", "\u3000 " + key + " \n", "qwen-max", "https://dashscope.aliyuncs.com"),
            OrderedJson(nullptr));
  ASSERT_EQ(set_key("kimi", "  abc123  ", "", ""), OrderedJson(nullptr));
  // Looks for a piece of each plain key in the encrypted column; no matching row means neither was
  // stored readable.
  EXPECT_EQ(db.rows("SELECT provider FROM provider_keys WHERE api_key_enc LIKE '%0123456789%' OR api_key_enc LIKE "
                    "'%abc123%'"),
            std::vector<std::string>{});

  auto shown = call("get_provider_configs");
  ASSERT_TRUE(shown);
  std::map<std::string, std::string> by_provider;
  // Indexed by provider so the checks don't depend on the order of the listing.
  for (const auto& c : *shown) by_provider[c["provider"]] = dump_compact(c);
  // The 24-character key shows its first and last four characters: "sk-l...cdef".
  EXPECT_EQ(by_provider["qwen"], R"({"provider":"qwen","maskedKey":"sk-l...cdef","hasKey":true,"model":"qwen-max",)"
                                 R"("baseUrl":"https://dashscope.aliyuncs.com"})");
  // Four characters from each end would give away all six of "abc123", so a short key becomes
  // stars only.
  EXPECT_EQ(by_provider["kimi"], R"({"provider":"kimi","maskedKey":"****","hasKey":true,"model":"","baseUrl":""})");
  EXPECT_EQ(dump_compact(*shown).find(key), std::string::npos);

  const auto keys = loaded();
  EXPECT_EQ(keys.at("qwen").api_key, key);
  EXPECT_EQ(keys.at("qwen").model, "qwen-max");
  EXPECT_EQ(keys.at("kimi").api_key, "abc123");
}

TEST_F(ProviderKeyCommands, SameKeyTwiceGivesTwoStoredTexts) {
  ASSERT_TRUE(set_key("ark", "ark-key-123456"));
  const std::string first = db.text("SELECT api_key_enc FROM provider_keys WHERE provider = 'ark'");
  ASSERT_TRUE(set_key("ark", "ark-key-123456"));
  const std::string second = db.text("SELECT api_key_enc FROM provider_keys WHERE provider = 'ark'");
  // Encrypting the same text again must give a different result, while the line below shows that
  // the newest one still decrypts.
  EXPECT_NE(first, second);
  EXPECT_EQ(loaded().at("ark").api_key, "ark-key-123456");
}

TEST_F(ProviderKeyCommands, BlankKeyChangesOnlyModelAndAddressOfAStoredKey) {
  // Three spaces trim to nothing, and with no stored key to keep the command refuses and adds no
  // row.
  auto refused = set_key("deepseek", "   ");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "尚未保存过 API Key：首次请填写 key 后保存");
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM provider_keys"), 0);

  ASSERT_TRUE(set_key("deepseek", "ds-key-abcdefgh", "deepseek-chat", "https://a"));
  const std::string enc = db.text("SELECT api_key_enc FROM provider_keys");
  // Moves the row's time back to 1, so that `updated_at > 1` below can only come from the second
  // save.
  db.exec("UPDATE provider_keys SET updated_at = 1");
  ASSERT_TRUE(set_key("deepseek", "", "deepseek-reasoner", "https://b"));
  // SQLite gives 1 for a true comparison: the first 1 means the encrypted text is unchanged, the
  // last that the time moved on.
  EXPECT_EQ(db.rows("SELECT api_key_enc = '" + enc + "', model, base_url, updated_at > 1 FROM provider_keys"),
            std::vector<std::string>{"1|deepseek-reasoner|https://b|1"});
  EXPECT_EQ(loaded().at("deepseek").api_key, "ds-key-abcdefgh");
}

TEST_F(ProviderKeyCommands, UndecryptableKeysLoadEmpty) {
  ASSERT_TRUE(set_key("zhipu", "zhipu-key-abcdef"));
  ASSERT_TRUE(set_key("yuanbao", "yuanbao-key-abcdef"));
  // Nonce only (12 bytes), and 11 bytes.
  db.exec("UPDATE provider_keys SET api_key_enc = 'AAAAAAAAAAAAAAAA' WHERE provider = 'zhipu'");
  // Sixteen base64 characters with one pad decode to 11 bytes, one short of the nonce, so even
  // splitting off the nonce must check the length.
  db.exec("UPDATE provider_keys SET api_key_enc = 'AAAAAAAAAAAAAAA=' WHERE provider = 'yuanbao'");
  // Inserted directly because the command would encrypt the text; the space and "!" are outside
  // the base64 alphabet.
  db.exec(
      "INSERT INTO provider_keys (provider, api_key_enc, model, base_url, updated_at) "
      "VALUES ('kimi', 'not base64!', 'k', '', 1)");
  const std::string shown = configs();
  // All three rows exist, so `hasKey` reports a key that can be decrypted and not merely a stored
  // row.
  EXPECT_EQ(shown.find(R"("hasKey":true)"), std::string::npos) << shown;
  EXPECT_NE(shown.find(R"({"provider":"kimi","maskedKey":"","hasKey":false,"model":"k","baseUrl":""})"),
            std::string::npos)
      << shown;
  const auto keys = loaded();
  // The entries stay in the map with an empty key; `at` would throw if loading had dropped them.
  for (const auto* id : {"zhipu", "yuanbao", "kimi"}) EXPECT_EQ(keys.at(id).api_key, "") << id;
  EXPECT_EQ(probe::resolve_parser_provider(keys, std::string("kimi")), std::nullopt);
}

TEST_F(ProviderKeyCommands, AKeyFileOfTheWrongLengthIsReplacedAndOldKeysLoadEmpty) {
  ASSERT_TRUE(set_key("qwen", "qwen-key-abcdefg"));
  // One byte short of a valid key. The temporary stream closes at the end of this statement, so
  // the file is complete before the listing reads it.
  std::ofstream(key_file(), std::ios::binary | std::ios::trunc) << std::string(31, 'x');
  const std::string shown = configs();
  EXPECT_NE(shown.find(R"("maskedKey":"","hasKey":false)"), std::string::npos) << shown;
  EXPECT_EQ(fs::file_size(key_file()), 32u);
  // The replacement key can't decrypt text made with the earlier one, so the saved key is lost but
  // loading still succeeds.
  EXPECT_EQ(loaded().at("qwen").api_key, "");
}

TEST(ProviderKeysHarness, TheKeyNeverReachesOutputOrLogs) {
  testing::TempDir home;
  const std::string key = "sk-SECRET-never-shown-42";
  // Runs the real program, so its output streams can be searched with debug logging on. Both runs
  // share one HOME, which is how the second finds the key saved by the first.
  auto set = testing::run_process({testing::devserver_path(), "invoke", "set_provider_key",
                                   Json{{"provider", "qwen"}, {"apiKey", key}, {"model", ""}, {"baseUrl", ""}}.dump()},
                                  {{"HOME", home.str()}, {"KELVARINE_LOG", "debug"}});
  ASSERT_EQ(set.exit_code, 0) << set.err;
  auto get = testing::run_process({testing::devserver_path(), "invoke", "get_provider_configs"},
                                  {{"HOME", home.str()}, {"KELVARINE_LOG", "debug"}});
  ASSERT_EQ(get.exit_code, 0) << get.err;
  EXPECT_NE(get.out.find(R"("maskedKey":"sk-S...n-42")"), std::string::npos) << get.out;
  // The mask rightly shows "sk-S", so the search is for "SECRET", a middle part that would also
  // betray a partial leak.
  for (const auto& text : {set.out, set.err, get.out, get.err}) {
    EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace kelvarine
