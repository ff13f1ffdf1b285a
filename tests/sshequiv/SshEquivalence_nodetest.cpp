// SSH user equivalence through the exported function, with the real
// ssh-keygen, ssh-agent and ssh-add, inside test nodes whose HOME is
// /home/tester.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sandbox/NodeTestSupport.h"
#include "vxlfixup/vxlfixup.h"

extern char** environ;

namespace vxl_fixup {
namespace {

// The work directory as hosts pass it, with its "/"; the published key's
// name is joined to it with a further "/".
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

// What the host got back from one call.
struct Reply {
    int rc = -99;
    std::string resultText;  // "NULL" when not set
    std::string errorMessage;
};

// Inside the node: one call, printed as "rc<TAB>resultText<TAB>errorMessage".
int callAndPrint(const Call& c) {
    SshEquivalenceRequest request{};
    request.operation = c.operation;
    request.nodeName = c.node;
    request.workDir = c.work;
    request.inputKeyFile = c.input;
    request.fileToUpdate = c.file;
    const int rc = vxlSetupUserEquivalence(&request);
    std::printf("%d\t%s\t%s\n", rc, request.resultText ? request.resultText : "NULL",
                request.errorMessage ? request.errorMessage : "NULL");
    std::fflush(stdout);
    vxlFixupMemFree(request.resultText);
    vxlFixupMemFree(request.errorMessage);
    return rc;
}

int callAll(const std::vector<Call>& calls) {
    for (const Call& c : calls) callAndPrint(c);
    return 0;
}

// Lines of the payload's output that are replies, in order.
std::vector<Reply> replies(const NodeResult& r) {
    std::vector<Reply> list;
    std::istringstream in(r.stdoutText);
    for (std::string line; std::getline(in, line);) {
        const size_t a = line.find('\t'), b = line.find('\t', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        list.push_back(
            {std::stoi(line.substr(0, a)), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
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

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class SshEquivalenceNodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        VXL_REQUIRE_TEST_NODE();
        node.setEnv("HOME", kHome);
        node.addDirectory(kHome, 0755);
        node.addDirectory(kWorkDir, 0755);
    }
    NodeResult run(const std::vector<Call>& calls) {
        NodeResult r = node.runFunction([calls] { return callAll(calls); });
        EXPECT_TRUE(r.ran()) << r.setupError;
        EXPECT_EQ(r.exitCode, 0) << r.stderrText;
        EXPECT_EQ(replies(r).size(), calls.size()) << r.stdoutText << r.stderrText;
        return r;
    }
    TestNode node;
};

TEST_F(SshEquivalenceNodeTest, GenerateReplacesTheNodeKeyAndPublishesItReadOnly) {
    node.addDirectory(kHome + "/.ssh", 0700);
    node.addFile(kSsh + "node1.id_rsa", "stale\n", 0600);
    node.addFile(kSsh + "node1.id_rsa.pub", "stale\n", 0644);
    node.addFile(kPublished, "stale\n", 0777);
    Call generate{"GENERATE"};
    generate.node = "Node1.Example.COM";
    NodeResult r = run({generate});
    ASSERT_EQ(replies(r).size(), 1u);
    const Reply reply = replies(r)[0];
    EXPECT_EQ(reply.rc, 0);
    EXPECT_EQ(reply.resultText, "<GENERATE><PUB_KEY_PUB_LOC>" + kPublishedText +
                                    "</PUB_KEY_PUB_LOC><PUB_KEY_SSH_DIR_LOC>" + kSsh +
                                    "node1.id_rsa.pub</PUB_KEY_SSH_DIR_LOC></GENERATE>");
    EXPECT_EQ(reply.errorMessage, "NULL");
    EXPECT_EQ(contentOf(r, kSsh + "node1.id_rsa").rfind("-----BEGIN OPENSSH PRIVATE KEY-----", 0),
              0u);
    const std::string publicKey = contentOf(r, kSsh + "node1.id_rsa.pub");
    EXPECT_EQ(publicKey.rfind("ssh-rsa ", 0), 0u) << publicKey;
    EXPECT_EQ(contentOf(r, kPublished), publicKey);
    EXPECT_EQ(modeOf(r, kPublished), 0644u) << "nobody else may swap the published key";
    EXPECT_FALSE(r.exists(kWorkDir + "/.fix_scratch"));
    EXPECT_NE(contentOf(r, kWorkDir + "/vexel_fixup_trace_0.log")
                  .find("Main::vxlSetupUserEquivalence - Result Text is :<GENERATE>"),
              std::string::npos);
}

TEST_F(SshEquivalenceNodeTest, GenerateFailureShowsInTheTextsOnlyAndNeverWaitsForInput) {
    // ssh-keygen asks whether to overwrite what it cannot remove.
    node.addDirectory(kHome + "/.ssh", 0700).addDirectory(kSsh + "node1.id_rsa", 0700);
    NodeResult r = run({{"GENERATE"}});
    ASSERT_EQ(replies(r).size(), 1u);
    const Reply reply = replies(r)[0];
    EXPECT_EQ(reply.rc, 0);
    const std::string command =
        "/usr/bin/ssh-keygen -N \"\" -f " + kSsh + "node1.id_rsa -t rsa &lt;/dev/null";
    EXPECT_EQ(reply.resultText.rfind("<GENERATE><NLS_MSG><DISP_FACILITY>true</DISP_FACILITY>"
                                     "<MSG_DATA><DATA>node1</DATA><DATA>" +
                                         command + "</DATA><DATA>",
                                     0),
              0u)
        << reply.resultText;
    EXPECT_EQ(reply.errorMessage,
              "Failed to generate the rsa key issuing /usr/bin/ssh-keygen command");
    EXPECT_FALSE(r.exists(kPublished));
}

TEST_F(SshEquivalenceNodeTest, ReusePublishesTheExistingKeyOrReports9021) {
    node.addFile(kPublished, "stale\n", 0644);
    NodeResult missing = run({{"REUSE"}});
    EXPECT_EQ(replies(missing)[0].rc, 0) << "failures of REUSE show in the texts only";
    EXPECT_EQ(replies(missing)[0].resultText,
              "<REUSE>" + nls("9021", {kSsh + "id_rsa.pub", "node1"}) + "</REUSE>");
    EXPECT_FALSE(missing.exists(kPublished)) << "the old published key is gone";
    EXPECT_EQ(modeOf(missing, kHome + "/.ssh"), 0700u) << "SSH directory created";

    node.addDirectory(kHome + "/.ssh", 0700);
    node.addFile(kSsh + "id_rsa.pub", "ssh-rsa AAAAreuse tester@old", 0644);
    NodeResult found = run({{"REUSE"}});
    EXPECT_EQ(replies(found)[0].rc, 0);
    EXPECT_EQ(replies(found)[0].resultText, "<REUSE><PUB_KEY_PUB_LOC>" + kPublishedText +
                                                "</PUB_KEY_PUB_LOC><PUB_KEY_SSH_DIR_LOC>" + kSsh +
                                                "id_rsa.pub</PUB_KEY_SSH_DIR_LOC></REUSE>");
    EXPECT_EQ(contentOf(found, kPublished), "ssh-rsa AAAAreuse tester@old\n");
    EXPECT_EQ(modeOf(found, kPublished), 0644u);
}

TEST_F(SshEquivalenceNodeTest, UpdateCreatesA0600ListOrAppendsOnlyMissingKeys) {
    node.addFile("/var/tmp/keys.in",
                 "ssh-rsa K1 a@n1\r\n\r\nssh-rsa K2 b@n2\n   \nssh-rsa K1 a@n1\n");
    node.addFile("/var/tmp/empty.in", "");
    Call update{"UPDATE"};
    update.input = "/var/tmp/keys.in";
    update.file = "authorized_keys";
    Call empty{"UPDATE"};
    empty.input = "/var/tmp/empty.in";
    empty.file = "other_keys";
    NodeResult created = run({update, empty});
    for (const Reply& reply : replies(created)) {
        EXPECT_EQ(reply.rc, 0) << reply.errorMessage;
        EXPECT_EQ(reply.resultText, "<UPDATE>SUCCESS</UPDATE>");
    }
    EXPECT_EQ(contentOf(created, kSsh + "authorized_keys"), "ssh-rsa K1 a@n1\nssh-rsa K2 b@n2\n");
    EXPECT_EQ(modeOf(created, kSsh + "authorized_keys"), 0600u);
    EXPECT_FALSE(created.exists(kSsh + "other_keys")) << "nothing to import writes nothing";
    EXPECT_FALSE(created.exists("/var/tmp/keys.in")) << "the import file is removed";
    EXPECT_FALSE(created.exists("/var/tmp/empty.in"));

    node.addDirectory(kHome + "/.ssh", 0700);
    node.addFile(kSsh + "authorized_keys", "# mine\nssh-rsa K1 a@n1\n", 0640);
    node.addFile("/var/tmp/keys.in", "ssh-rsa K2 b@n2\nssh-rsa K1 a@n1\nssh-rsa K2 b@n2\n");
    NodeResult appended = run({update});
    EXPECT_EQ(replies(appended)[0].resultText, "<UPDATE>SUCCESS</UPDATE>");
    EXPECT_EQ(contentOf(appended, kSsh + "authorized_keys"),
              "# mine\nssh-rsa K1 a@n1\nssh-rsa K2 b@n2\n");
    EXPECT_EQ(modeOf(appended, kSsh + "authorized_keys"), 0640u) << "an existing mode is kept";
}

// Inside the node: REFRESH, then ask the agent what it holds and stop it by
// the PID it printed. Prints "agent<TAB>listing" and "fingerprint<TAB>...".
int refreshAndAskTheAgent() {
    if (callAndPrint({"REFRESH"}) != 0) return 1;
    const char* pid = std::getenv("SSH_AGENT_PID");
    if (pid == nullptr || std::getenv("SSH_AUTH_SOCK") == nullptr) return 2;
    std::system("/usr/bin/ssh-add -l >/tmp/agent.list 2>&1");
    std::system(("/usr/bin/ssh-keygen -lf " + kSsh + "id_rsa.pub >/tmp/key.fp 2>&1").c_str());
    std::printf("agent\t%s", readFile("/tmp/agent.list").c_str());
    std::printf("fingerprint\t%s", readFile("/tmp/key.fp").c_str());
    if (::kill(std::atoi(pid), SIGTERM) != 0) return 3;
    return 0;
}

TEST_F(SshEquivalenceNodeTest, RefreshKeepsTheOldKeyAsBackupAndLoadsTheNewOneIntoAnAgent) {
    node.addDirectory(kHome + "/.ssh", 0700);
    node.addFile(kSsh + "id_rsa", "OLD-PRIVATE\n", 0600);
    node.addFile(kSsh + "id_rsa.pub", "ssh-rsa OLD\n", 0644);
    node.addFile(kSsh + "id_rsa.bkup", "OLDER\n", 0600);
    NodeResult r = node.runFunction([] {
        if (callAndPrint({"GENERATE"}) != 0) return 10;
        const int first = refreshAndAskTheAgent();
        if (first != 0) return first;
        // Again, without a node key: the same key goes into a new agent and
        // the process's environment keeps one entry per variable.
        size_t before = 0, after = 0;
        for (char** e = environ; *e; ++e) ++before;
        const int second = refreshAndAskTheAgent();
        for (char** e = environ; *e; ++e) ++after;
        return second != 0 ? 20 + second : (before == after ? 0 : 30);
    });
    ASSERT_EQ(r.exitCode, 0) << r.stdoutText << r.stderrText;
    const std::vector<Reply> all = replies(r);
    ASSERT_EQ(all.size(), 3u) << r.stdoutText;
    for (const Reply& refresh : {all[1], all[2]}) {
        EXPECT_EQ(refresh.rc, 0);
        EXPECT_EQ(refresh.resultText, "<REFRESH>SUCCESS</REFRESH>");
        EXPECT_EQ(refresh.errorMessage, "NULL");
    }
    // The fingerprint of the new public key is what the agent lists.
    const size_t at = r.stdoutText.find("fingerprint\t");
    ASSERT_NE(at, std::string::npos) << r.stdoutText;
    std::istringstream fingerprint(r.stdoutText.substr(at + 12));
    std::string bits, hash;
    fingerprint >> bits >> hash;
    ASSERT_EQ(hash.rfind("SHA256:", 0), 0u) << r.stdoutText;
    EXPECT_NE(r.stdoutText.find("agent\t" + bits + " " + hash), std::string::npos) << r.stdoutText;
    EXPECT_EQ(contentOf(r, kSsh + "id_rsa.bkup"), "OLD-PRIVATE\n") << "earlier backup replaced";
    EXPECT_EQ(contentOf(r, kSsh + "id_rsa").rfind("-----BEGIN OPENSSH PRIVATE KEY-----", 0), 0u);
    EXPECT_EQ(contentOf(r, kSsh + "id_rsa.pub"), contentOf(r, kPublished));
    EXPECT_FALSE(r.exists(kSsh + "node1.id_rsa"));
    EXPECT_FALSE(r.exists(kSsh + "node1.id_rsa.pub"));
}

TEST_F(SshEquivalenceNodeTest, RefreshReportsWhatSshAddPrintedAndItsExitCode) {
    node.addDirectory(kHome + "/.ssh", 0700);
    node.addFile(kSsh + "id_rsa", "not a key\n", 0600);
    NodeResult r = node.runFunction([] {
        callAndPrint({"REFRESH"});
        if (const char* pid = std::getenv("SSH_AGENT_PID")) ::kill(std::atoi(pid), SIGTERM);
        return 0;
    });
    ASSERT_EQ(replies(r).size(), 1u) << r.stderrText;
    const Reply reply = replies(r)[0];
    EXPECT_EQ(reply.rc, 1) << "ssh-add's exit code";
    const std::string expected =
        "<REFRESH>" + nls("9079", {"node1", "/usr/bin/ssh-add " + kSsh + "id_rsa", ""});
    const std::string prefix = expected.substr(0, expected.find("</DATA></MSG_DATA>"));
    EXPECT_EQ(reply.resultText.rfind(prefix, 0), 0u) << reply.resultText;
    EXPECT_NE(reply.resultText.find("<ID>9079</ID></NLS_MSG></REFRESH>"), std::string::npos);
    EXPECT_EQ(reply.errorMessage,
              "Failed to update the ssh agent with newly generated keys by issuing "
              "/usr/bin/ssh-add command.");
}

TEST_F(SshEquivalenceNodeTest, TwoNodesExchangeTheirKeys) {
    // GENERATE on each node, then UPDATE each with the key the other published.
    TestNode second;
    second.setEnv("HOME", kHome).addDirectory(kHome, 0755).addDirectory(kWorkDir, 0755);
    Call generate2{"GENERATE"};
    generate2.node = "node2";
    const NodeResult keys1 = run({{"GENERATE"}});
    const NodeResult keys2 = second.runFunction([generate2] { return callAll({generate2}); });
    ASSERT_EQ(keys2.exitCode, 0) << keys2.stderrText;
    const std::string published1 = contentOf(keys1, kPublished);
    const std::string published2 = contentOf(keys2, kWorkDir + "/node2.id_rsa.pub");
    ASSERT_EQ(published1.rfind("ssh-rsa ", 0), 0u);
    ASSERT_EQ(published2.rfind("ssh-rsa ", 0), 0u);
    ASSERT_NE(published1, published2);

    Call update{"UPDATE"};
    update.input = "/var/tmp/collected.pub";
    update.file = "authorized_keys";
    node.addFile("/var/tmp/collected.pub", published2);
    second.addFile("/var/tmp/collected.pub", published1);
    Call update2 = update;
    update2.node = "node2";
    const NodeResult import1 = run({update});
    const NodeResult import2 = second.runFunction([update2] { return callAll({update2}); });
    EXPECT_EQ(replies(import1)[0].resultText, "<UPDATE>SUCCESS</UPDATE>");
    EXPECT_EQ(replies(import2)[0].resultText, "<UPDATE>SUCCESS</UPDATE>");
    EXPECT_EQ(contentOf(import1, kSsh + "authorized_keys"), published2);
    EXPECT_EQ(contentOf(import2, kSsh + "authorized_keys"), published1);
}

TEST_F(SshEquivalenceNodeTest, PathsReachTheToolsAsSingleWords) {
    // A home directory and a work directory whose names a shell would split
    // or expand.
    const std::string home = "/home/o'neil $(touch pwned) `touch pwned`";
    const char* work = "/var/tmp/work dir;touch pwned/";
    node.setEnv("HOME", home)
        .addDirectory(home, 0755)
        .addDirectory("/var/tmp/work dir;touch pwned");
    NodeResult r = node.runFunction([work] {
        Call generate{"GENERATE"};
        generate.work = work;
        const int rc = callAndPrint(generate) + callAndPrint({"REFRESH"});
        if (const char* pid = std::getenv("SSH_AGENT_PID")) ::kill(std::atoi(pid), SIGTERM);
        return rc;
    });
    EXPECT_EQ(r.exitCode, 0) << r.stdoutText << r.stderrText;
    EXPECT_EQ(contentOf(r, home + "/.ssh/id_rsa.pub"),
              contentOf(r, std::string(work) + "node1.id_rsa.pub"));
    for (const std::string& path : r.changedFiles()) {
        EXPECT_EQ(path.find("/pwned"), std::string::npos) << path;
    }
}

TEST_F(SshEquivalenceNodeTest, CallsWaitForFixupRunsInOtherThreads) {
    node.addDirectory(kHome + "/.ssh", 0700);
    node.addFile(kSsh + "id_rsa.pub", "ssh-rsa AAAAreuse tester@old\n", 0644);
    NodeResult r = node.runFunction([] {
        const std::string document =
            "<VEXEL_FIXUP_ROOT>\n  <TASK_LIST>\n  </TASK_LIST>\n</VEXEL_FIXUP_ROOT>\n";
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([t, &failures, &document] {
                for (int i = 0; i < 10; ++i) {
                    if (t % 2 == 0) {
                        SshEquivalenceRequest request{};
                        request.workDir = kWork;
                        request.operation = "REUSE";
                        request.nodeName = "node1";
                        const int rc = vxlSetupUserEquivalence(&request);
                        if (rc != 0 || request.errorMessage != nullptr ||
                            std::strncmp(request.resultText, "<REUSE><PUB_KEY", 15) != 0) {
                            ++failures;
                        }
                        vxlFixupMemFree(request.resultText);
                        vxlFixupMemFree(request.errorMessage);
                    } else {
                        std::string work = kWork, name = "node1";
                        vxlfixup record{};
                        record.workDir = &work[0];
                        record.nodeName = &name[0];
                        if (vxlRunAutoFixup(&record, &document) != 0) ++failures;
                        vxlFixupMemFree(record.outputFile);
                        vxlFixupMemFree(record.errorMessage);
                    }
                }
            });
        }
        for (std::thread& t : threads) t.join();
        return failures.load();
    });
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(contentOf(r, kPublished), "ssh-rsa AAAAreuse tester@old\n");
}

// A case where root must not write: the request, what the home holds and the
// NLS message and error text expected.
struct Refusal {
    const char* name;
    std::function<void(TestNode&)> arrange;
    Call call;
    std::string message;
    std::string error;
};

TEST_F(SshEquivalenceNodeTest, LinksAndOtherUsersFilesAreRefusedAndNothingIsWritten) {
    Call update{"UPDATE"};
    update.input = "/var/tmp/keys.in";
    update.file = "authorized_keys";
    const std::string dir = kHome + "/.ssh";
    const std::string keys = kSsh + "authorized_keys";
    const std::vector<Refusal> cases = {
        {"ssh directory is a link",
         [&](TestNode& n) { n.addDirectory("/etc/planted", 0700).addSymlink(dir, "/etc/planted"); },
         update, nls("9077", {dir, "node1", "Too many levels of symbolic links"}),
         "Refused to use the directory (" + dir + "): it is a symbolic link."},
        {"ssh directory of another user",
         [&](TestNode& n) { n.addDirectory(dir, 0700, 1000, 1000); },
         {"GENERATE"},
         nls("9077", {dir, "node1", "Operation not permitted"}),
         "Refused to use the directory (" + dir + "): it is not owned by the current user."},
        {"ssh directory writable by others", [&](TestNode& n) { n.addDirectory(dir, 0777); },
         update, nls("9077", {dir, "node1", "Operation not permitted"}),
         "Refused to use the directory (" + dir + "): other users can write to it."},
        {"target is a link",
         [&](TestNode& n) { n.addDirectory(dir, 0700).addSymlink(keys, "/etc/passwd"); }, update,
         nls("9081", {keys, "node1", "Too many levels of symbolic links"}),
         "Refused to update the authorized_keys file at location " + keys +
             ": it is a symbolic link."},
        {"target of another user",
         [&](TestNode& n) { n.addDirectory(dir, 0700).addFile(keys, "x\n", 0600, 1000, 1000); },
         update, nls("9081", {keys, "node1", "Operation not permitted"}),
         "Refused to update the authorized_keys file at location " + keys +
             ": it is not owned by the current user."},
        {"node key is a link",
         [&](TestNode& n) {
             n.addDirectory(dir, 0700).addSymlink(kSsh + "node1.id_rsa", "/etc/shadow");
         },
         {"REFRESH"},
         nls("9087", {kSsh + "node1.id_rsa", kSsh + "id_rsa", "node1",
                      "Too many levels of symbolic links"}),
         "Refused to use the key file " + kSsh + "node1.id_rsa: it is a symbolic link."},
    };
    for (const Refusal& c : cases) {
        TestNode n;
        n.setEnv("HOME", kHome).addDirectory(kHome, 0755).addDirectory(kWorkDir, 0755);
        n.addFile("/var/tmp/keys.in", "ssh-rsa EVIL x@y\n");
        c.arrange(n);
        const Call call = c.call;
        const NodeResult r = n.runFunction([call] { return callAll({call}); });
        ASSERT_EQ(replies(r).size(), 1u) << c.name << r.stderrText;
        const Reply reply = replies(r)[0];
        const std::string tag = c.call.operation;
        EXPECT_EQ(reply.rc, 1) << c.name;
        EXPECT_EQ(reply.resultText, "<" + tag + ">" + c.message + "</" + tag + ">") << c.name;
        EXPECT_EQ(reply.errorMessage, c.error) << c.name;
        EXPECT_EQ(changesOutside(r, {kWorkDir, "/var/tmp/keys.in"}), std::vector<std::string>())
            << c.name;
    }
}

TEST_F(SshEquivalenceNodeTest, BadRequestsGetTheirMessageAndChangeNothing) {
    node.addFile("/var/tmp/keys.in", "ssh-rsa K1 a@n1\n");
    const std::string unknown = "Unknown operation (";
    const std::string expected = "): expected GENERATE, REUSE, UPDATE or REFRESH.";
    const std::string missing = nls("9031", {});
    struct Case {
        Call call;
        std::string resultText, error;
        int rc = 1;
    };
    auto with = [](Call c, const char* node, const char* work, const char* input,
                   const char* file) {
        c.node = node;
        c.work = work;
        c.input = input;
        c.file = file;
        return c;
    };
    const Call g{"GENERATE"};
    const Call u{"UPDATE"};
    const std::vector<Case> cases = {
        {{nullptr}, nls("10530", {"NULL"}), unknown + "NULL" + expected},
        {{"generate"}, nls("10530", {"generate"}), unknown + "generate" + expected},
        {{"Reuse"}, nls("10530", {"Reuse"}), unknown + "Reuse" + expected},
        {with(g, nullptr, kWork, nullptr, nullptr), "<GENERATE>" + missing + "</GENERATE>",
         "the node name is null or an empty string."},
        {with(g, "", kWork, nullptr, nullptr), "<GENERATE>" + missing + "</GENERATE>",
         "the node name is null or an empty string."},
        {with(g, "node1", nullptr, nullptr, nullptr), "<GENERATE>" + missing + "</GENERATE>",
         "the work directory path is null or an empty string."},
        {with(g, "node1", "", nullptr, nullptr), "<GENERATE>" + missing + "</GENERATE>",
         "the work directory path is null or an empty string."},
        {with(g, "../../etc/cron.d/x", kWork, nullptr, nullptr),
         "<GENERATE>" + missing + "</GENERATE>",
         "the node name (../../etc/cron.d/x) is not a valid host name."},
        {with(g, "a/b", kWork, nullptr, nullptr), "<GENERATE>" + missing + "</GENERATE>",
         "the node name (a/b) is not a valid host name."},
        {with(g, "my node", kWork, nullptr, nullptr), "<GENERATE>" + missing + "</GENERATE>",
         "the node name (my node) is not a valid host name."},
        {with(g, "x;touch /tmp/pwned", kWork, nullptr, nullptr),
         "<GENERATE>" + missing + "</GENERATE>",
         "the node name (x;touch /tmp/pwned) is not a valid host name."},
        {with(g, "$(touch /tmp/pwned)", kWork, nullptr, nullptr),
         "<GENERATE>" + missing + "</GENERATE>",
         "the node name ($(touch /tmp/pwned)) is not a valid host name."},
        {with(u, "node1", kWork, nullptr, "authorized_keys"), "<UPDATE>" + missing + "</UPDATE>",
         "the import key file path is null or an empty string."},
        {with(u, "node1", kWork, "/var/tmp/keys.in", "../../../etc/passwd"),
         "<UPDATE>" + missing + "</UPDATE>",
         "the file name to update (../../../etc/passwd) is not a plain file name."},
        {with(u, "node1", kWork, "", "authorized_keys"),
         "<UPDATE>" + nls("9080", {"", "node1", "No such file or directory"}) + "</UPDATE>",
         "Failed to open the import key file "},
        {with(u, "node1", kWork, "/var/tmp/none.in", "authorized_keys"),
         "<UPDATE>" + nls("9080", {"/var/tmp/none.in", "node1", "No such file or directory"}) +
             "</UPDATE>",
         "Failed to open the import key file /var/tmp/none.in"},
        {with(g, "node1", "/var/tmp/no-such-dir/", nullptr, nullptr), "NULL",
         "caught FixupException error is {initScratchPad() - Failed to initialize, scratch "
         "directory could not be created}"},
    };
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
        EXPECT_EQ(all[i].rc, cases[i].rc) << i;
        EXPECT_EQ(all[i].resultText, cases[i].resultText) << i;
        EXPECT_EQ(all[i].errorMessage, cases[i].error) << i;
    }
    EXPECT_EQ(all.back().rc, 1);
    EXPECT_EQ(all.back().resultText, "NULL");
    // The number is the errno the password database left.
    EXPECT_EQ(all.back().errorMessage.rfind(
                  "Failed to retrieve the HOME directory of the current user. The environment "
                  "variable HOME was not found set.and getpwuid() function failed with an error "
                  "code (",
                  0),
              0u)
        << all.back().errorMessage;
    // Only the SSH directory (made before UPDATE looks at its inputs), the
    // trace and the import file that UPDATE consumed.
    EXPECT_EQ(changesOutside(r, {kWorkDir, kHome + "/.ssh", "/var/tmp/keys.in"}),
              std::vector<std::string>());
}

}  // namespace
}  // namespace vxl_fixup
