// SSH user equivalence through the exported function, with the real
// ssh-keygen, ssh-agent and ssh-add, inside test nodes whose HOME is
// /home/tester.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sandbox/NodeTestSupport.h"
#include "vxlfixup/vxlfixup.h"

extern char** environ;

namespace vxl_fixup {
namespace {

// Hosts pass the work directory with its "/"; the published key's name is
// joined to it with a further "/".
const char* const kWork = "/var/tmp/sshwork/";
const std::string kWorkDir = "/var/tmp/sshwork";
const std::string kHome = "/home/tester";
const std::string kSsh = kHome + "/.ssh/";
const std::string kPublished = kWorkDir + "/node1.id_rsa.pub";
const std::string kPublishedText = kWorkDir + "//node1.id_rsa.pub";

struct Call {
    const char* operation;
    const char* node = "node1";
    const char* work = kWork;
    const char* input = nullptr;
    const char* file = nullptr;
};

// What the host got back; "NULL" for an out field left null.
struct Reply {
    int rc = -99;
    std::string resultText, errorMessage;
};

// Inside the node: one call, printed as "rc<TAB>resultText<TAB>errorMessage".
int callAndPrint(const Call& c) {
    SshEquivalenceRequest request{c.work, c.operation, c.input, c.file,
                                  c.node, nullptr,     nullptr, 0};
    const int rc = vxlSetupUserEquivalence(&request);
    std::printf("%d\t%s\t%s\n", rc, request.resultText ? request.resultText : "NULL",
                request.errorMessage ? request.errorMessage : "NULL");
    std::fflush(stdout);
    vxlFixupMemFree(request.resultText);
    vxlFixupMemFree(request.errorMessage);
    return rc;
}

std::vector<Reply> replies(const NodeResult& r) {
    std::vector<Reply> list;
    std::istringstream in(r.stdoutText);
    for (std::string line; std::getline(in, line);) {
        const size_t a = line.find('\t'), b = line.find('\t', a + 1);
        if (b == std::string::npos) continue;
        list.push_back({std::stoi(line), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
    }
    return list;
}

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

// Paths the run changed outside the given prefixes.
std::vector<std::string> changesOutside(const NodeResult& r,
                                        const std::vector<std::string>& prefixes) {
    std::vector<std::string> outside;
    for (const std::string& path : r.changedFiles()) {
        bool inside = false;
        for (const std::string& p : prefixes) inside = inside || path.rfind(p, 0) == 0;
        if (!inside) outside.push_back(path);
    }
    return outside;
}

void prepareHome(TestNode& node) {
    node.setEnv("HOME", kHome).addDirectory(kHome, 0755).addDirectory(kWorkDir, 0755);
}

class SshEquivalenceNodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        VXL_REQUIRE_TEST_NODE();
        prepareHome(node);
    }
    // The replies of the calls made in one fresh node.
    std::vector<Reply> run(const std::vector<Call>& calls, NodeResult* result = nullptr) {
        NodeResult r = node.runFunction([calls] {
            for (const Call& c : calls) callAndPrint(c);
            return 0;
        });
        EXPECT_EQ(r.exitCode, 0) << r.setupError << r.stderrText;
        const std::vector<Reply> list = replies(r);
        EXPECT_EQ(list.size(), calls.size()) << r.stdoutText << r.stderrText;
        if (result != nullptr) *result = r;
        return list.size() == calls.size() ? list : std::vector<Reply>(calls.size());
    }
    TestNode node;
};

TEST_F(SshEquivalenceNodeTest, GenerateReplacesTheNodeKeyAndPublishesItReadOnly) {
    node.addDirectory(kHome + "/.ssh", 0700).addFile(kSsh + "node1.id_rsa", "stale\n", 0600);
    node.addFile(kSsh + "node1.id_rsa.pub", "stale\n").addFile(kPublished, "stale\n", 0777);
    NodeResult r;
    const Reply reply = run({{"GENERATE", "Node1.Example.COM"}}, &r)[0];
    EXPECT_EQ(reply.rc, 0);
    EXPECT_EQ(reply.resultText, "<GENERATE><PUB_KEY_PUB_LOC>" + kPublishedText +
                                    "</PUB_KEY_PUB_LOC><PUB_KEY_SSH_DIR_LOC>" + kSsh +
                                    "node1.id_rsa.pub</PUB_KEY_SSH_DIR_LOC></GENERATE>");
    EXPECT_EQ(reply.errorMessage, "NULL");
    EXPECT_EQ(contentOf(r, kSsh + "node1.id_rsa").rfind("-----BEGIN OPENSSH PRIVATE KEY-----", 0),
              0u);
    EXPECT_EQ(contentOf(r, kSsh + "node1.id_rsa.pub").rfind("ssh-rsa ", 0), 0u);
    EXPECT_EQ(contentOf(r, kPublished), contentOf(r, kSsh + "node1.id_rsa.pub"));
    EXPECT_EQ(modeOf(r, kPublished), 0644u) << "nobody else may swap the published key";
    EXPECT_FALSE(r.exists(kWorkDir + "/.fix_scratch"));
}

TEST_F(SshEquivalenceNodeTest, GenerateFailureShowsInTheTextsOnlyAndNeverWaitsForInput) {
    // ssh-keygen asks whether to overwrite what could not be removed.
    node.addDirectory(kHome + "/.ssh", 0700).addDirectory(kSsh + "node1.id_rsa", 0700);
    const Reply reply = run({{"GENERATE"}})[0];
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
    const Reply found = run({{"REUSE"}}, &r)[0];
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
    const Call update{"UPDATE", "node1", kWork, "/var/tmp/keys.in", "authorized_keys"};
    const Call empty{"UPDATE", "node1", kWork, "/var/tmp/empty.in", "other_keys"};
    NodeResult r;
    for (const Reply& reply : run({update, empty}, &r)) {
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
// and the key file's fingerprint ("fingerprint ..."), and stop the agent by
// the PID it printed.
int refreshAndAskTheAgent() {
    if (callAndPrint({"REFRESH"}) != 0) return 1;
    const char* pid = std::getenv("SSH_AGENT_PID");
    if (pid == nullptr || std::getenv("SSH_AUTH_SOCK") == nullptr) return 2;
    std::system(
        "printf 'agent '; /usr/bin/ssh-add -l; printf 'fingerprint '; "
        "/usr/bin/ssh-keygen -lf \"$HOME/.ssh/id_rsa.pub\"");
    return ::kill(std::atoi(pid), SIGTERM) == 0 ? 0 : 3;
}

TEST_F(SshEquivalenceNodeTest, RefreshKeepsTheOldKeyAsBackupAndLoadsTheNewOneIntoAnAgent) {
    node.addDirectory(kHome + "/.ssh", 0700).addFile(kSsh + "id_rsa", "OLD-PRIVATE\n", 0600);
    node.addFile(kSsh + "id_rsa.pub", "ssh-rsa OLD\n").addFile(kSsh + "id_rsa.bkup", "OLDER\n");
    NodeResult r = node.runFunction([] {
        if (callAndPrint({"GENERATE"}) != 0 || refreshAndAskTheAgent() != 0) return 10;
        // Again without a node key: the key goes into a new agent, and the
        // process keeps one environment entry per variable.
        size_t before = 0, after = 0;
        for (char** e = environ; *e; ++e) ++before;
        if (refreshAndAskTheAgent() != 0) return 20;
        for (char** e = environ; *e; ++e) ++after;
        return before == after ? 0 : 30;
    });
    ASSERT_EQ(r.exitCode, 0) << r.stdoutText << r.stderrText;
    const std::vector<Reply> all = replies(r);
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
    EXPECT_EQ(contentOf(r, kSsh + "id_rsa.bkup"), "OLD-PRIVATE\n") << "earlier backup replaced";
    EXPECT_EQ(contentOf(r, kSsh + "id_rsa").rfind("-----BEGIN OPENSSH PRIVATE KEY-----", 0), 0u);
    EXPECT_EQ(contentOf(r, kSsh + "id_rsa.pub"), contentOf(r, kPublished));
    EXPECT_FALSE(r.exists(kSsh + "node1.id_rsa"));
}

TEST_F(SshEquivalenceNodeTest, RefreshReportsWhatSshAddPrintedAndItsExitCode) {
    node.addDirectory(kHome + "/.ssh", 0700).addFile(kSsh + "id_rsa", "not a key\n", 0600);
    NodeResult r = node.runFunction([] {
        callAndPrint({"REFRESH"});
        if (const char* pid = std::getenv("SSH_AGENT_PID")) ::kill(std::atoi(pid), SIGTERM);
        return 0;
    });
    ASSERT_EQ(replies(r).size(), 1u) << r.stderrText;
    const Reply reply = replies(r)[0];
    EXPECT_EQ(reply.rc, 1) << "ssh-add's exit code";
    EXPECT_EQ(reply.resultText.rfind("<REFRESH><NLS_MSG><DISP_FACILITY>true</DISP_FACILITY>"
                                     "<MSG_DATA><DATA>node1</DATA><DATA>/usr/bin/ssh-add " +
                                         kSsh + "id_rsa</DATA><DATA>Error loading key",
                                     0),
              0u)
        << reply.resultText;
    EXPECT_EQ(reply.errorMessage,
              "Failed to update the ssh agent with newly generated keys by issuing "
              "/usr/bin/ssh-add command.");
}

TEST_F(SshEquivalenceNodeTest, TwoNodesExchangeTheirKeys) {
    // GENERATE on each node, then UPDATE each with the key the other published.
    TestNode other;
    prepareHome(other);
    auto call = [](const TestNode& n, const Call& c, const std::string& wanted) {
        const NodeResult r = n.runFunction([c] { return callAndPrint(c); });
        const std::vector<Reply> list = replies(r);
        EXPECT_TRUE(list.size() == 1 && list[0].resultText.rfind(wanted, 0) == 0) << r.stdoutText;
        return r;
    };
    const std::string key1 = contentOf(call(node, {"GENERATE"}, "<GENERATE><PUB"), kPublished);
    const std::string key2 = contentOf(call(other, {"GENERATE", "node2"}, "<GENERATE><PUB"),
                                       kWorkDir + "/node2.id_rsa.pub");
    ASSERT_EQ(key1.rfind("ssh-rsa ", 0), 0u);
    ASSERT_EQ(key2.rfind("ssh-rsa ", 0), 0u);
    ASSERT_NE(key1, key2);
    node.addFile("/var/tmp/collected.pub", key2);
    other.addFile("/var/tmp/collected.pub", key1);
    Call update{"UPDATE", "node1", kWork, "/var/tmp/collected.pub", "authorized_keys"};
    EXPECT_EQ(contentOf(call(node, update, "<UPDATE>SUCCESS"), kSsh + "authorized_keys"), key2);
    update.node = "node2";
    EXPECT_EQ(contentOf(call(other, update, "<UPDATE>SUCCESS"), kSsh + "authorized_keys"), key1);
}

TEST_F(SshEquivalenceNodeTest, PathsReachTheToolsAsSingleWords) {
    // Home and work directories whose names a shell would split or expand.
    const std::string home = "/home/o'neil $(touch pwned) `touch pwned`";
    node.setEnv("HOME", home).addDirectory(home, 0755).addDirectory("/var/tmp/w;touch pwned");
    NodeResult r = node.runFunction([] {
        const int rc = callAndPrint({"GENERATE", "node1", "/var/tmp/w;touch pwned/"}) +
                       callAndPrint({"REFRESH"});
        if (const char* pid = std::getenv("SSH_AGENT_PID")) ::kill(std::atoi(pid), SIGTERM);
        return rc;
    });
    EXPECT_EQ(r.exitCode, 0) << r.stdoutText << r.stderrText;
    EXPECT_EQ(contentOf(r, home + "/.ssh/id_rsa.pub"),
              contentOf(r, "/var/tmp/w;touch pwned/node1.id_rsa.pub"));
    for (const std::string& path : r.changedFiles()) {
        EXPECT_EQ(path.find("/pwned"), std::string::npos) << path;
    }
}

TEST_F(SshEquivalenceNodeTest, CallsWaitForFixupRunsInOtherThreads) {
    node.addDirectory(kHome + "/.ssh", 0700).addFile(kSsh + "id_rsa.pub", "ssh-rsa A t@old\n");
    NodeResult r = node.runFunction([] {
        const std::string document =
            "<VEXEL_FIXUP_ROOT>\n<TASK_LIST>\n</TASK_LIST>\n</VEXEL_FIXUP_ROOT>\n";
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([t, &failures, &document] {
                for (int i = 0; i < 10; ++i) {
                    SshEquivalenceRequest ssh{kWork,   "REUSE", nullptr, nullptr,
                                              "node1", nullptr, nullptr, 0};
                    std::string work = kWork, name = "node1";
                    vxlfixup run{&work[0], nullptr, &name[0], nullptr, nullptr, nullptr, 5};
                    const int rc =
                        t % 2 ? vxlSetupUserEquivalence(&ssh) : vxlRunAutoFixup(&run, &document);
                    if (rc != 0 || ssh.errorMessage || run.errorMessage) ++failures;
                    for (void* p :
                         {ssh.resultText, ssh.errorMessage, run.outputFile, run.errorMessage}) {
                        vxlFixupMemFree(p);
                    }
                }
            });
        }
        for (std::thread& t : threads) t.join();
        return failures.load();
    });
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(contentOf(r, kPublished), "ssh-rsa A t@old\n");
}

TEST_F(SshEquivalenceNodeTest, BadRequestsGetTheirMessageAndChangeNothing) {
    node.addFile("/var/tmp/keys.in", "ssh-rsa K1 a@n1\n");
    const std::string expected = "): expected GENERATE, REUSE, UPDATE or REFRESH.";
    const std::string missing = "<GENERATE>" + nls("9031", {}) + "</GENERATE>";
    const std::string noFile = "No such file or directory";
    const std::string unusable =
        "caught FixupException error is {initScratchPad() - Failed to "
        "initialize, scratch directory could not be created}";
    struct Case {
        Call call;
        std::string resultText, error;
    };
    std::vector<Case> cases = {
        {{nullptr}, nls("10530", {"NULL"}), "Unknown operation (NULL" + expected},
        {{"generate"}, nls("10530", {"generate"}), "Unknown operation (generate" + expected},
        {{"GENERATE", nullptr}, missing, "the node name is null or an empty string."},
        {{"GENERATE", ""}, missing, "the node name is null or an empty string."},
        {{"GENERATE", "node1", nullptr},
         missing,
         "the work directory path is null or an empty string."},
        {{"GENERATE", "node1", ""}, missing, "the work directory path is null or an empty string."},
        {{"GENERATE", "node1", "/var/tmp/no-such-dir/"}, "NULL", unusable},
        {{"UPDATE", "node1", kWork, nullptr, "authorized_keys"},
         "<UPDATE>" + nls("9031", {}) + "</UPDATE>",
         "the import key file path is null or an empty string."},
        {{"UPDATE", "node1", kWork, "/var/tmp/keys.in", "../../../etc/passwd"},
         "<UPDATE>" + nls("9031", {}) + "</UPDATE>",
         "the file name to update (../../../etc/passwd) is not a plain file name."},
        {{"UPDATE", "node1", kWork, "", "authorized_keys"},
         "<UPDATE>" + nls("9080", {"", "node1", noFile}) + "</UPDATE>",
         "Failed to open the import key file "},
        {{"UPDATE", "node1", kWork, "/var/tmp/none", "authorized_keys"},
         "<UPDATE>" + nls("9080", {"/var/tmp/none", "node1", noFile}) + "</UPDATE>",
         "Failed to open the import key file /var/tmp/none"},
    };
    for (const char* name : {"../../etc/cron.d/x", "a/b", ".hidden"}) {
        cases.push_back({{"GENERATE", name},
                         missing,
                         "the node name (" + std::string(name) + ") is not a valid host name."});
    }
    NodeResult r = node.runFunction([&cases] {
        for (const Case& c : cases) callAndPrint(c.call);
        // No HOME, and a user the password database does not know.
        ::unsetenv("HOME");
        if (::setuid(4242) != 0) return 1;
        callAndPrint({"GENERATE"});
        return 0;
    });
    const std::vector<Reply> all = replies(r);
    ASSERT_EQ(all.size(), cases.size() + 1) << r.stdoutText << r.stderrText;
    for (size_t i = 0; i < cases.size(); ++i) {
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
    EXPECT_EQ(changesOutside(r, {kWorkDir, kHome + "/.ssh", "/var/tmp/keys.in"}),
              std::vector<std::string>());
}

}  // namespace
}  // namespace vxl_fixup
