// SSH user equivalence through the exported function, with the real
// ssh-keygen, ssh-agent and ssh-add, inside test nodes whose HOME is
// /home/tester.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "sandbox/NodeTestSupport.h"
#include "support/TaskInNode.h"

extern char** environ;

namespace vxl_fixup {
namespace {

using vxl_test::callSsh;
using vxl_test::SshCall;
using vxl_test::SshReply;

// Hosts pass the work directory with its "/"; the published key's name is
// joined to it with a further "/".
const std::string kWorkDir = "/var/tmp/vxlwork";
const std::string kHome = "/home/tester";
const std::string kSsh = kHome + "/.ssh/";
const std::string kPublished = kWorkDir + "/node1.id_rsa.pub";
const std::string kPublishedText = kWorkDir + "//node1.id_rsa.pub";

std::string nls(const std::string& id, const std::vector<std::string>& arguments) {
    std::string text = "<NLS_MSG><DISP_FACILITY>true</DISP_FACILITY><MSG_DATA>";
    for (const std::string& a : arguments) text += "<DATA>" + a + "</DATA>";
    return text + "</MSG_DATA><FACILITY>Vxlg</FACILITY><ID>" + id + "</ID></NLS_MSG>";
}

std::string contentOf(const NodeResult& r, const std::string& path) {
    return r.fileContent(path).value_or("<missing>");
}

unsigned modeOf(const NodeResult& r, const std::string& path) {
    const auto f = r.file(path);
    return f ? static_cast<unsigned>(f->mode) : 07777u;
}

void prepareHome(TestNode& node) {
    node.setEnv("HOME", kHome).addDirectory(kHome, 0755).addDirectory(kWorkDir, 0755);
}

// Inside the node: stops the agent a REFRESH started, by the PID it printed.
void stopAgent() {
    if (const char* pid = std::getenv("SSH_AGENT_PID")) ::kill(std::atoi(pid), SIGTERM);
}

class SshEquivalenceNodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        VXL_REQUIRE_TEST_NODE();
        prepareHome(node);
    }
    // The replies of the calls made in one fresh node.
    std::vector<SshReply> run(const std::vector<SshCall>& calls, NodeResult* result = nullptr) {
        NodeResult r = node.runFunction([calls] {
            for (const SshCall& c : calls) callSsh(c);
            return 0;
        });
        EXPECT_EQ(r.exitCode, 0) << r.setupError << r.stderrText;
        std::vector<SshReply> list = vxl_test::sshReplies(r);
        EXPECT_EQ(list.size(), calls.size()) << r.stdoutText << r.stderrText;
        list.resize(calls.size());
        if (result != nullptr) *result = r;
        return list;
    }
    TestNode node;
};

TEST_F(SshEquivalenceNodeTest, GenerateFailureShowsInTheTextsOnlyAndNeverWaitsForInput) {
    // ssh-keygen asks whether to overwrite what could not be removed.
    node.addDirectory(kHome + "/.ssh", 0700).addDirectory(kSsh + "node1.id_rsa", 0700);
    const SshReply reply = run({{"GENERATE"}})[0];
    EXPECT_EQ(reply.rc, 0);
    EXPECT_EQ(reply.resultText.rfind("<GENERATE><NLS_MSG><DISP_FACILITY>true</DISP_FACILITY>"
                                     "<MSG_DATA><DATA>node1</DATA><DATA>/usr/bin/ssh-keygen -N "
                                     "\"\" -f " +
                                         kSsh + "node1.id_rsa -t rsa &lt;/dev/null</DATA><DATA>",
                                     0),
              0u)
        << reply.resultText;
    EXPECT_EQ(reply.errorMessage,
              "Failed to generate the rsa key issuing /usr/bin/ssh-keygen command");
}

TEST_F(SshEquivalenceNodeTest, ReusePublishesTheExistingKeyOrReports9021) {
    node.addFile(kPublished, "stale\n", 0644);
    NodeResult r;
    EXPECT_EQ(run({{"REUSE"}}, &r)[0].resultText,
              "<REUSE>" + nls("9021", {kSsh + "id_rsa.pub", "node1"}) + "</REUSE>");
    EXPECT_FALSE(r.exists(kPublished)) << "the old published key is gone";
    EXPECT_EQ(modeOf(r, kHome + "/.ssh"), 0700u) << "SSH directory created";

    node.addDirectory(kHome + "/.ssh", 0700).addFile(kSsh + "id_rsa.pub", "ssh-rsa AAAA t@old");
    const SshReply found = run({{"REUSE"}}, &r)[0];
    EXPECT_EQ(found.rc, 0);
    EXPECT_EQ(found.resultText, "<REUSE><PUB_KEY_PUB_LOC>" + kPublishedText +
                                    "</PUB_KEY_PUB_LOC><PUB_KEY_SSH_DIR_LOC>" + kSsh +
                                    "id_rsa.pub</PUB_KEY_SSH_DIR_LOC></REUSE>");
    EXPECT_EQ(contentOf(r, kPublished), "ssh-rsa AAAA t@old\n");
    EXPECT_EQ(modeOf(r, kPublished), 0644u);
}

TEST_F(SshEquivalenceNodeTest, UpdateCreatesA0600ListOrAppendsOnlyMissingKeys) {
    node.addFile("/var/tmp/keys.in",
                 "ssh-rsa K1 a@n1\r\n\r\nssh-rsa K2 b@n2\n   \nssh-rsa K1 a@n1\n");
    node.addFile("/var/tmp/empty.in", "");
    const SshCall update{"UPDATE", "node1", vxl_test::kNodeWorkDir.c_str(), "/var/tmp/keys.in",
                         "authorized_keys"};
    SshCall empty = update;
    empty.input = "/var/tmp/empty.in";
    empty.file = "other_keys";
    NodeResult r;
    for (const SshReply& reply : run({update, empty}, &r)) {
        EXPECT_EQ(reply.resultText, "<UPDATE>SUCCESS</UPDATE>") << reply.errorMessage;
    }
    EXPECT_EQ(contentOf(r, kSsh + "authorized_keys"), "ssh-rsa K1 a@n1\nssh-rsa K2 b@n2\n");
    EXPECT_EQ(modeOf(r, kSsh + "authorized_keys"), 0600u);
    EXPECT_FALSE(r.exists(kSsh + "other_keys")) << "nothing to import writes nothing";
    EXPECT_FALSE(r.exists("/var/tmp/keys.in")) << "the import file is removed";

    node.addDirectory(kHome + "/.ssh", 0700);
    node.addFile(kSsh + "authorized_keys", "# mine\nssh-rsa K1 a@n1\n", 0640);
    node.addFile("/var/tmp/keys.in", "ssh-rsa K2 b@n2\nssh-rsa K1 a@n1\nssh-rsa K2 b@n2\n");
    EXPECT_EQ(run({update}, &r)[0].resultText, "<UPDATE>SUCCESS</UPDATE>");
    EXPECT_EQ(contentOf(r, kSsh + "authorized_keys"), "# mine\nssh-rsa K1 a@n1\nssh-rsa K2 b@n2\n");
    EXPECT_EQ(modeOf(r, kSsh + "authorized_keys"), 0640u) << "an existing mode is kept";
}

// Inside the node: REFRESH, then print what the agent holds ("agent ...")
// and the key file's fingerprint ("fingerprint ..."), and stop the agent.
int refreshAndAskTheAgent() {
    if (callSsh({"REFRESH"}).rc != 0) return 1;
    if (!std::getenv("SSH_AGENT_PID") || !std::getenv("SSH_AUTH_SOCK")) return 2;
    std::system(
        "printf 'agent '; /usr/bin/ssh-add -l; printf 'fingerprint '; "
        "/usr/bin/ssh-keygen -lf \"$HOME/.ssh/id_rsa.pub\"");
    stopAgent();
    return 0;
}

// Home and work directories whose names a shell would split or expand: they
// reach ssh-keygen and ssh-add as single words.
TEST_F(SshEquivalenceNodeTest, RefreshKeepsTheOldKeyAsBackupAndLoadsTheNewOneIntoAnAgent) {
    const std::string home = "/home/o'neil $(touch pwned) `touch pwned`", ssh = home + "/.ssh/";
    const std::string work = "/var/tmp/w;touch pwned/";
    node.setEnv("HOME", home).addDirectory(ssh, 0700).addDirectory(work);
    node.addFile(ssh + "id_rsa", "OLD-PRIVATE\n", 0600).addFile(ssh + "id_rsa.bkup", "OLDER\n");
    node.addFile(ssh + "id_rsa.pub", "ssh-rsa OLD\n");
    NodeResult r = node.runFunction([&work] {
        if (callSsh({"GENERATE", "node1", work.c_str()}).rc || refreshAndAskTheAgent()) return 10;
        // Again without a node key: the key goes into a new agent, and the
        // process keeps one environment entry per variable.
        size_t before = 0, after = 0;
        for (char** e = environ; *e; ++e) ++before;
        if (refreshAndAskTheAgent() != 0) return 20;
        for (char** e = environ; *e; ++e) ++after;
        return before == after ? 0 : 30;
    });
    ASSERT_EQ(r.exitCode, 0) << r.stdoutText << r.stderrText;
    const std::vector<SshReply> all = vxl_test::sshReplies(r);
    ASSERT_EQ(all.size(), 3u) << r.stdoutText;
    EXPECT_EQ(all[1].resultText, "<REFRESH>SUCCESS</REFRESH>");
    EXPECT_EQ(all[2].resultText, "<REFRESH>SUCCESS</REFRESH>");
    // Both agents list the new key: "agent BITS SHA256:..." as the fingerprint.
    const size_t at = r.stdoutText.find("fingerprint ");
    ASSERT_NE(at, std::string::npos) << r.stdoutText;
    std::istringstream fingerprint(r.stdoutText.substr(at + 12));
    std::string bits, hash;
    fingerprint >> bits >> hash;
    ASSERT_EQ(hash.rfind("SHA256:", 0), 0u) << r.stdoutText;
    const std::string listed = "agent " + bits + " " + hash;
    EXPECT_NE(r.stdoutText.find(listed), r.stdoutText.rfind(listed)) << r.stdoutText;
    EXPECT_EQ(contentOf(r, ssh + "id_rsa.bkup"), "OLD-PRIVATE\n") << "earlier backup replaced";
    EXPECT_EQ(contentOf(r, ssh + "id_rsa").rfind("-----BEGIN OPENSSH PRIVATE KEY-----", 0), 0u);
    EXPECT_EQ(contentOf(r, ssh + "id_rsa.pub"), contentOf(r, work + "node1.id_rsa.pub"));
    EXPECT_FALSE(r.exists(ssh + "node1.id_rsa"));
    for (const std::string& path : r.changedFiles()) {
        EXPECT_EQ(path.find("/pwned"), std::string::npos) << path;
    }
}

TEST_F(SshEquivalenceNodeTest, RefreshReportsWhatSshAddPrintedAndItsExitCode) {
    node.addDirectory(kHome + "/.ssh", 0700).addFile(kSsh + "id_rsa", "not a key\n", 0600);
    NodeResult r = node.runFunction([] {
        callSsh({"REFRESH"});
        stopAgent();
        return 0;
    });
    const std::vector<SshReply> all = vxl_test::sshReplies(r);
    ASSERT_EQ(all.size(), 1u) << r.stderrText;
    EXPECT_EQ(all[0].rc, 1) << "ssh-add's exit code";
    EXPECT_EQ(all[0].resultText.rfind("<REFRESH><NLS_MSG><DISP_FACILITY>true</DISP_FACILITY>"
                                      "<MSG_DATA><DATA>node1</DATA><DATA>/usr/bin/ssh-add " +
                                          kSsh + "id_rsa</DATA><DATA>Error loading key",
                                      0),
              0u)
        << all[0].resultText;
    EXPECT_EQ(all[0].errorMessage,
              "Failed to update the ssh agent with newly generated keys by issuing "
              "/usr/bin/ssh-add command.");
}

// GENERATE on each node (replacing a stale key, publishing it for no one
// else to swap), then UPDATE each with the key the other published.
TEST_F(SshEquivalenceNodeTest, TwoNodesGenerateAndExchangeTheirKeys) {
    node.addDirectory(kHome + "/.ssh", 0700).addFile(kSsh + "node1.id_rsa", "stale\n", 0600);
    node.addFile(kSsh + "node1.id_rsa.pub", "stale\n").addFile(kPublished, "stale\n", 0777);
    TestNode other;
    prepareHome(other);
    auto call = [](const TestNode& n, const SshCall& c, const std::string& wanted) {
        const NodeResult r = n.runFunction([c] { return callSsh(c).rc; });
        const std::vector<SshReply> list = vxl_test::sshReplies(r);
        EXPECT_TRUE(list.size() == 1 && list[0].resultText.rfind(wanted, 0) == 0 &&
                    list[0].errorMessage == "NULL")
            << r.stdoutText;
        return r;
    };
    const NodeResult r = call(node, {"GENERATE", "Node1.Example.COM"},
                              "<GENERATE><PUB_KEY_PUB_LOC>" + kPublishedText +
                                  "</PUB_KEY_PUB_LOC><PUB_KEY_SSH_DIR_LOC>" + kSsh +
                                  "node1.id_rsa.pub</PUB_KEY_SSH_DIR_LOC></GENERATE>");
    EXPECT_EQ(contentOf(r, kSsh + "node1.id_rsa").rfind("-----BEGIN OPENSSH PRIVATE KEY-----", 0),
              0u);
    const std::string key1 = contentOf(r, kPublished);
    EXPECT_EQ(key1, contentOf(r, kSsh + "node1.id_rsa.pub"));
    EXPECT_EQ(modeOf(r, kPublished), 0644u) << "nobody else may swap the published key";
    EXPECT_FALSE(r.exists(kWorkDir + "/.fix_scratch"));
    const std::string key2 = contentOf(call(other, {"GENERATE", "node2"}, "<GENERATE><PUB"),
                                       kWorkDir + "/node2.id_rsa.pub");
    ASSERT_EQ(key1.rfind("ssh-rsa ", 0), 0u);
    ASSERT_EQ(key2.rfind("ssh-rsa ", 0), 0u);
    ASSERT_NE(key1, key2);
    node.addFile("/var/tmp/collected.pub", key2);
    other.addFile("/var/tmp/collected.pub", key1);
    SshCall update{"UPDATE", "node1", vxl_test::kNodeWorkDir.c_str(), "/var/tmp/collected.pub",
                   "authorized_keys"};
    EXPECT_EQ(contentOf(call(node, update, "<UPDATE>SUCCESS"), kSsh + "authorized_keys"), key2);
    update.node = "node2";
    EXPECT_EQ(contentOf(call(other, update, "<UPDATE>SUCCESS"), kSsh + "authorized_keys"), key1);
}

TEST_F(SshEquivalenceNodeTest, BadRequestsGetTheirMessageAndChangeNothing) {
    node.addFile("/var/tmp/keys.in", "ssh-rsa K1 a@n1\n");
    const char* const work = vxl_test::kNodeWorkDir.c_str();
    const std::string expected = "): expected GENERATE, REUSE, UPDATE or REFRESH.";
    const std::string missing = "<GENERATE>" + nls("9031", {}) + "</GENERATE>";
    const std::string refused = "<UPDATE>" + nls("9031", {}) + "</UPDATE>";
    const std::string noFile = "No such file or directory";
    const struct {
        SshCall call;
        std::string resultText, error;
    } cases[] = {
        {{nullptr}, nls("10530", {"NULL"}), "Unknown operation (NULL" + expected},
        {{"generate"}, nls("10530", {"generate"}), "Unknown operation (generate" + expected},
        {{"GENERATE", nullptr}, missing, "the node name is null or an empty string."},
        {{"GENERATE", ""}, missing, "the node name is null or an empty string."},
        {{"GENERATE", ".hidden"}, missing, "the node name (.hidden) is not a valid host name."},
        {{"GENERATE", "node1", nullptr},
         missing,
         "the work directory path is null or an empty string."},
        {{"GENERATE", "node1", ""}, missing, "the work directory path is null or an empty string."},
        {{"GENERATE", "node1", "/var/tmp/no-such-dir/"},
         "NULL",
         "caught FixupException error is {initScratchPad() - Failed to initialize, scratch "
         "directory could not be created}"},
        {{"UPDATE", "node1", work, nullptr, "authorized_keys"},
         refused,
         "the import key file path is null or an empty string."},
        {{"UPDATE", "node1", work, "/var/tmp/keys.in", "../../../etc/passwd"},
         refused,
         "the file name to update (../../../etc/passwd) is not a plain file name."},
        {{"UPDATE", "node1", work, "", "authorized_keys"},
         "<UPDATE>" + nls("9080", {"", "node1", noFile}) + "</UPDATE>",
         "Failed to open the import key file "},
        {{"UPDATE", "node1", work, "/var/tmp/none", "authorized_keys"},
         "<UPDATE>" + nls("9080", {"/var/tmp/none", "node1", noFile}) + "</UPDATE>",
         "Failed to open the import key file /var/tmp/none"},
    };
    NodeResult r = node.runFunction([&cases] {
        for (const auto& c : cases) callSsh(c.call);
        // No HOME, and a user the password database does not know.
        ::unsetenv("HOME");
        if (::setuid(4242) != 0) return 1;
        callSsh({"GENERATE"});
        return 0;
    });
    const std::vector<SshReply> all = vxl_test::sshReplies(r);
    ASSERT_EQ(all.size(), std::size(cases) + 1) << r.stdoutText << r.stderrText;
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(all[i].rc, 1) << cases[i].error;
        EXPECT_EQ(all[i].resultText, cases[i].resultText) << cases[i].error;
        EXPECT_EQ(all[i].errorMessage, cases[i].error);
    }
    EXPECT_EQ(all.back().rc, 1);
    EXPECT_EQ(all.back().resultText, "NULL");
    // The number is whatever errno the password database left.
    EXPECT_EQ(all.back().errorMessage.rfind(
                  "Failed to retrieve the HOME directory of the current user. The environment "
                  "variable HOME was not found set.and getpwuid() function failed with an error "
                  "code (",
                  0),
              0u)
        << all.back().errorMessage;
    // Only the SSH directory (made before UPDATE looks at its inputs), the
    // trace and the import file UPDATE consumed.
    for (const std::string& path : r.changedFiles()) {
        EXPECT_TRUE(path.rfind(kWorkDir, 0) == 0 || path.rfind(kHome + "/.ssh", 0) == 0 ||
                    path == "/var/tmp/keys.in")
            << path;
    }
}

// UPDATE takes bare public keys from a regular file it did not reach through
// a link, into a file that is not one the library or the SSH client owns.
// A refused call appends nothing and keeps the import file.
TEST_F(SshEquivalenceNodeTest, UpdateImportsBarePublicKeysOnly) {
    const std::string before = "ssh-rsa OLD a@b\n", keys = "/var/tmp/keys.in";
    node.addDirectory(kHome + "/.ssh", 0700);
    node.addFile(kSsh + "authorized_keys", before, 0600)
        .addFile(kSsh + "id_rsa", "PRIVATE\n", 0600);
    node.addFile("/var/tmp/good.pub", "ssh-ed25519 AAAAC3Nz x@y\n");
    node.addSymlink("/var/tmp/link.pub", "/var/tmp/good.pub");
    const std::string refused = "Refused the import key file " + keys + ": line ";
    const std::string notPlain = "the file name to update (";
    const struct Case {
        std::string content;  // written to keys before the call
        std::string input;    // the import file named
        std::string file;     // the file to update
        std::string error;    // the error text; "NULL": success
    } cases[] = {
        {"command=\"touch /tmp/x\" ssh-rsa K2 a@n1\n", keys, "authorized_keys",
         refused + "1 is not a public key line."},
        {"environment=\"LD_PRELOAD=/tmp/x.so\" ssh-rsa K2 a\n", keys, "authorized_keys",
         refused + "1 is not a public key line."},
        {"ssh-rsa K3 a\ngarbage here\n", keys, "authorized_keys",
         refused + "2 is not a public key line."},
        {"\n\nssh-rsa K4 a\x1b[2J\n", keys, "authorized_keys",
         refused + "3 is not a public key line."},
        {"ssh-rsa K5 a\n", "/etc/passwd", "authorized_keys",
         "Refused the import key file /etc/passwd: line 1 is not a public key line."},
        {"ssh-rsa K6 a\n", "/var/tmp/link.pub", "authorized_keys",
         "Failed to open the import key file /var/tmp/link.pub"},
        {"ssh-rsa K7 a\n", "/var/tmp", "authorized_keys",
         "Failed to open the import key file /var/tmp"},
        {"ssh-rsa K8 a\n", keys, "id_rsa", notPlain + "id_rsa) is not a plain file name."},
        {"ssh-rsa K8 a\n", keys, "config", notPlain + "config) is not a plain file name."},
        {"ssh-rsa K8 a\n", keys, ".ssh", notPlain + ".ssh) is not a plain file name."},
        {"ssh-rsa K8 a\n", keys, "-o", notPlain + "-o) is not a plain file name."},
        {"ssh-rsa K8 a\n", keys, "node1.id_rsa.pub",
         notPlain + "node1.id_rsa.pub) is not a plain file name."},
        {"ssh-rsa K8 a\n", keys, "id_rsa.bkup",
         notPlain + "id_rsa.bkup) is not a plain file name."},
        // Last: the one that succeeds consumes the import file.
        {"ssh-rsa K9 a@n1\n", keys, "authorized_keys", "NULL"},
    };
    const NodeResult r = node.runFunction([&] {
        for (const Case& c : cases) {
            std::FILE* f = std::fopen(keys.c_str(), "w");
            if (f == nullptr) return 1;
            std::fputs(c.content.c_str(), f);
            std::fclose(f);
            callSsh({"UPDATE", "node1", vxl_test::kNodeWorkDir.c_str(), c.input.c_str(),
                     c.file.c_str()});
            // Whether the import file is still there, as a line of its own.
            std::printf("kept %d\n", ::access(c.input.c_str(), F_OK) == 0 ? 1 : 0);
            std::fflush(stdout);
        }
        return 0;
    });
    ASSERT_EQ(r.exitCode, 0) << r.setupError << r.stderrText;
    const std::vector<SshReply> all = vxl_test::sshReplies(r);
    std::vector<int> kept;
    std::istringstream lines(r.stdoutText);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("kept ", 0) == 0) kept.push_back(std::stoi(line.substr(5)));
    }
    ASSERT_EQ(all.size(), std::size(cases)) << r.stdoutText;
    ASSERT_EQ(kept.size(), std::size(cases)) << r.stdoutText;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const bool ok = cases[i].error == "NULL";
        EXPECT_EQ(all[i].rc, ok ? 0 : 1) << i << " " << cases[i].file << " " << cases[i].input;
        EXPECT_EQ(all[i].errorMessage, cases[i].error) << i;
        EXPECT_EQ(kept[i], ok ? 0 : 1) << i << ": the import file is deleted only on success";
    }
    EXPECT_EQ(contentOf(r, kSsh + "authorized_keys"), before + "ssh-rsa K9 a@n1\n");
    EXPECT_EQ(contentOf(r, kSsh + "id_rsa"), "PRIVATE\n");
    EXPECT_FALSE(r.exists(kSsh + "config"));
    EXPECT_FALSE(r.exists(kSsh + "-o"));
    EXPECT_FALSE(r.exists(kSsh + "id_rsa.bkup"));
    EXPECT_TRUE(r.exists("/etc/passwd"));
    EXPECT_FALSE(r.exists("/tmp/x"));
}

}  // namespace
}  // namespace vxl_fixup
