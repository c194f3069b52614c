/*
 * Tests the git wrapper and the worktree guard against real repositories built with the git
 * command line, in a fresh scratch directory for each test. The fixture sets an identity through
 * the environment, creates `repo()` on branch main with one commit of a.txt, and offers `git()`
 * and `commit()` helpers that assert success. EnvOverride confines changes to TMPDIR, PATH and
 * git's own variables to one test. Error tests match only a prefix where the tail is git's own
 * stderr, and the exact text where the wrapper writes all of it.
 */
#include "core/git/git.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/git/worktree.h"
#include "lib/test_support/env_override.h"
#include "lib/test_support/temp_dir.h"

namespace tovu::git {
namespace {

namespace fs = std::filesystem;

using test_support::EnvOverride;
using test_support::TempDir;

// A scratch directory with a git repository at `repo()` on branch main.
class GitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Commits need an author and committer; setting them here keeps the tests independent of any
    // user or global git configuration.
    for (const char* name : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"}) ::setenv(name, "t", 1);
    for (const char* name : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"}) {
      ::setenv(name, "t@example.com", 1);
    }
    fs::create_directories(repo());
    git("init -q -b main");
    commit("a.txt", "one");
  }

  fs::path repo() const { return tmp_ / "repo"; }

  void git(const std::string& args) {
    // The repository path is single-quoted for the shell and all output is discarded, so a failure
    // shows only as the command text in the assertion message.
    const std::string command = "git -C '" + repo().string() + "' " + args + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  void commit(const std::string& file, const std::string& content) {
    fs::create_directories((repo() / file).parent_path());
    // The temporary stream is flushed and closed at the end of this statement, before `git add`
    // reads the file.
    std::ofstream(repo() / file) << content;
    git("add -A");
    git("commit -q -m '" + file + "'");
  }

  // Dereferenced unchecked: SetUp has already committed, so HEAD resolves in the fixture
  // repository.
  std::string head() { return *resolve_ref(repo(), "HEAD"); }

  // Declared before `tmp_`, so it is constructed first and `tmp_` can be initialised from its
  // path.
  TempDir scratch_{"tovu-git-test-"};
  const fs::path tmp_ = scratch_.path();
};

TEST_F(GitTest, RepoRootFromTheTopASubdirectoryAndASymlink) {
  commit("project/dbt_project.yml", "name: p\n");
  EXPECT_EQ(repo_root(repo()).value(), repo());
  EXPECT_EQ(repo_root(repo() / "project").value(), repo());
  fs::create_directory_symlink(repo() / "project", tmp_ / "link");
  // A symlink outside the repository that points into it still yields the real repository root.
  EXPECT_EQ(repo_root(tmp_ / "link").value(), repo());
}

TEST_F(GitTest, RepoRootErrors) {
  auto missing = repo_root(tmp_ / "absent");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), GitError::Kind::NoSuchDirectory);
  // The message is the path plus a fixed phrase, with no git text at all.
  EXPECT_EQ(missing.error().message(), (tmp_ / "absent").string() + ": no such directory");

  fs::create_directories(tmp_ / "plain");
  // Stops git searching upward past `tmp_`, so the test holds even if the scratch directory sits
  // inside another repository.
  EnvOverride ceiling("GIT_CEILING_DIRECTORIES", tmp_.string());
  auto outside = repo_root(tmp_ / "plain");
  ASSERT_FALSE(outside.has_value());
  const std::string message = outside.error().message();
  // git's text after "fatal: " varies, so only the prefix and the closing parenthesis are checked.
  EXPECT_EQ(message.rfind((tmp_ / "plain").string() + ": not inside a git repository (fatal: ", 0),
            0u)
      << message;
  EXPECT_EQ(message.back(), ')');
}

TEST_F(GitTest, MergeBaseAndRefErrorsQuoteTheReference) {
  auto base = resolve_merge_base(repo(), "no\"such\\ref");
  ASSERT_FALSE(base.has_value());
  const std::string prefix =
      "could not find a merge-base between HEAD and \"no\\\"such\\\\ref\" in " + repo().string() +
      " -- the histories may be unrelated, or \"no\\\"such\\\\ref\" may "
      "not exist (";
  EXPECT_EQ(base.error().message().rfind(prefix, 0), 0u) << base.error().message();
  EXPECT_EQ(base.error().message().back(), ')');

  auto ref = resolve_ref(repo(), "nope");
  ASSERT_FALSE(ref.has_value());
  EXPECT_EQ(ref.error().kind(), GitError::Kind::UnresolvedRef);
  EXPECT_EQ(ref.error().message().rfind(repo().string() + ": \"nope\" does not resolve to a "
                                                          "commit (",
                                        0),
            0u)
      << ref.error().message();

  // Unrelated histories: git says nothing, so the sentence ends without parentheses.
  git("checkout -q --orphan island");
  // b.txt is the first commit of the orphan branch, which has no parent, so main's commit is not
  // reachable from HEAD.
  commit("b.txt", "two");
  auto unrelated = resolve_merge_base(repo(), "main");
  ASSERT_FALSE(unrelated.has_value());
  EXPECT_EQ(unrelated.error().message(),
            "could not find a merge-base between HEAD and \"main\" in " + repo().string() +
                " -- the histories may be unrelated, or \"main\" may not exist");
}

// As CI services check a pull request out: one commit of the branch, and the base branch
// fetched at depth 1 as the remote's branch.
TEST_F(GitTest, MergeBaseHintsForShallowClonesAndRemoteBranches) {
  // main gains a commit after feature leaves it, so the two tips differ and their merge-base is
  // the first commit, which a depth-1 clone lacks.
  git("checkout -q -b feature");
  commit("f.txt", "feature");
  git("checkout -q main");
  commit("m.txt", "main moved on");
  const fs::path clone = tmp_ / "clone";
  const std::string url = "file://" + repo().string();
  ASSERT_EQ(std::system(("git clone -q --depth 1 --branch feature '" + url + "' '" +
                         clone.string() + "' 2>/dev/null")
                            .c_str()),
            0);
  // The explicit refspec stores main only as origin/main, so the clone has no local branch named
  // main.
  ASSERT_EQ(std::system(("git -C '" + clone.string() +
                         "' fetch -q --depth 1 origin +main:refs/remotes/origin/main")
                            .c_str()),
            0);
  const std::string start = "could not find a merge-base between HEAD and ";

  // Only the remote's branch exists: the message names it, as --against would take it.
  auto local = resolve_merge_base(clone, "main");
  ASSERT_FALSE(local.has_value());
  // The remote ref is named twice: in quotes as display text, and bare after --against.
  EXPECT_EQ(local.error().message().rfind(start + "\"main\" in " + clone.string() +
                                              " -- \"main\" does not exist here, but "
                                              "\"origin/main\" does: pass --against origin/main (",
                                          0),
            0u)
      << local.error().message();

  // The remote's branch exists, but the clone lacks the commits joining it to HEAD.
  auto shallow = resolve_merge_base(clone, "origin/main");
  // origin/main exists, so the remote hint does not apply and the shallow hint takes its place;
  // git's text is empty, so no parentheses follow.
  ASSERT_FALSE(shallow.has_value());
  EXPECT_EQ(shallow.error().message(),
            start + "\"origin/main\" in " + clone.string() +
                " -- this is a shallow clone, so the commits that join the two histories may not "
                "have been fetched: fetch the whole history (for example `fetch-depth: 0` in the "
                "CI checkout step, or `git fetch --unshallow`), or pass --state with a manifest "
                "to compare against");
  // The staleness question fails as before, without the extra git runs.
  EXPECT_FALSE(merge_base_is_stale(clone, "origin/main").has_value());

  // With the history fetched, the same question has its answer.
  ASSERT_EQ(std::system(("git -C '" + clone.string() + "' fetch -q --unshallow origin").c_str()),
            0);
  // After --unshallow the clone has main's full history, including the commit it shares with
  // feature.
  EXPECT_TRUE(resolve_merge_base(clone, "origin/main").has_value());
}

TEST_F(GitTest, MergeBaseStaleness) {
  // Taken on main before branching: the first commit, shared by both branches.
  const std::string branch_point = head();
  git("checkout -q -b feature");
  commit("f.txt", "feature work");
  EXPECT_EQ(resolve_merge_base(repo(), "main").value(), branch_point);
  EXPECT_FALSE(merge_base_is_stale(repo(), "main").value());
  // HEAD's own branch is not stale: the merge-base of HEAD with itself is HEAD.
  EXPECT_FALSE(merge_base_is_stale(repo(), "feature").value());

  git("checkout -q main");
  commit("m.txt", "main moved on");
  git("checkout -q feature");
  // Back on feature, main's tip is a commit past the merge-base, so the ref has moved on.
  EXPECT_TRUE(merge_base_is_stale(repo(), "main").value());

  auto missing = merge_base_is_stale(repo(), "gone");
  ASSERT_FALSE(missing.has_value());
  // A missing ref surfaces from the staleness question as NoMergeBase, not UnresolvedRef.
  EXPECT_EQ(missing.error().kind(), GitError::Kind::NoMergeBase);
}

TEST_F(GitTest, TagsArePeeledToTheirCommits) {
  const std::string branch_point = head();
  git("tag -a -m release v1");  // a tag object of its own
  // A lightweight tag names the commit directly, with no tag object to peel.
  git("tag light");
  git("checkout -q -b feature");
  commit("f.txt", "feature work");
  for (const char* tag : {"v1", "light"}) {
    // Both tag kinds give the same commit id, the annotated one after peeling.
    EXPECT_EQ(resolve_ref(repo(), tag).value(), branch_point) << tag;
    EXPECT_FALSE(merge_base_is_stale(repo(), tag).value()) << tag;
  }
  git("checkout -q main");
  commit("m.txt", "main moved on");
  git("tag -a -m release v2");
  git("checkout -q feature");
  // v2 is an annotated tag on main's newer commit, so it is stale from feature just as main is.
  EXPECT_TRUE(merge_base_is_stale(repo(), "v2").value());
}

TEST_F(GitTest, RefsThatGitWouldReadAsOptionsAreRefused) {
  git("checkout -q -b feature");
  commit("f.txt", "feature work");
  // git would read each of these as an option, not as a ref.
  for (const std::string ref : {"--fork-point", "-h", "--all"}) {
    // The refusal reuses the UnresolvedRef sentence, with the reason in place of git's text, from
    // all three calls.
    const std::string message = repo().string() + ": \"" + ref +
                                "\" does not resolve to a commit (git would read a ref beginning "
                                "with \"-\" as an option)";
    auto base = resolve_merge_base(repo(), ref);
    ASSERT_FALSE(base.has_value()) << ref;
    EXPECT_EQ(base.error().kind(), GitError::Kind::UnresolvedRef);
    EXPECT_EQ(base.error().message(), message);
    auto resolved = resolve_ref(repo(), ref);
    ASSERT_FALSE(resolved.has_value()) << ref;
    EXPECT_EQ(resolved.error().message(), message);
    EXPECT_FALSE(merge_base_is_stale(repo(), ref).has_value());
  }
}

TEST_F(GitTest, TheRepositoryIsFoundFromTheDirectoryNotFromAHooksEnvironment) {
  // Another repository, named by the variables git exports to a hook.
  const fs::path other = tmp_ / "other";
  // A second repository with a commit of its own, so a lookup that went to it would give a
  // different HEAD.
  ASSERT_EQ(std::system(("git init -q '" + other.string() + "' && git -C '" + other.string() +
                         "' commit -q --allow-empty -m other")
                            .c_str()),
            0);
  const std::string own_head = head();
  // These variables are what a hook receives; if they reached git they would point every run at
  // the other repository.
  EnvOverride dir("GIT_DIR", (other / ".git").string());
  EnvOverride work_tree("GIT_WORK_TREE", other.string());
  // The file named here is checked not to exist at the end, so no git run wrote an index there.
  EnvOverride index("GIT_INDEX_FILE", (other / ".git" / "index.lock").string());
  // Keeps the checkout's private directory inside the scratch directory rather than the system
  // temporary directory.
  EnvOverride tmpdir("TMPDIR", tmp_.string());
  EXPECT_EQ(repo_root(repo()).value(), repo());
  EXPECT_EQ(resolve_ref(repo(), "HEAD").value(), own_head);
  {
    auto worktree = create_worktree(repo(), own_head);
    ASSERT_TRUE(worktree.has_value()) << worktree.error().message();
    EXPECT_TRUE(fs::exists(worktree->path() / "a.txt"));
  }
  // Neither an index nor a worktree record was written into the other repository, so the worktree
  // commands also ignored GIT_DIR and GIT_INDEX_FILE.
  EXPECT_FALSE(fs::exists(other / ".git" / "index.lock"));
  EXPECT_FALSE(fs::exists(other / ".git" / "worktrees"));
}

TEST_F(GitTest, WorktreeIsCheckedOutPrivatelyAndRemovedOnRelease) {
  const std::string first = head();
  // a.txt changes after `first`, so reading "one" from the checkout shows it holds the older
  // commit, not HEAD.
  commit("a.txt", "two");
  EnvOverride tmpdir("TMPDIR", tmp_.string());

  fs::path path;
  fs::path private_dir;
  {
    auto worktree = create_worktree(repo(), first);
    ASSERT_TRUE(worktree.has_value()) << worktree.error().message();
    path = worktree->path();
    private_dir = path.parent_path();
    EXPECT_EQ(worktree->repo(), repo());
    // The private directory sits directly under TMPDIR, with the checkout as its child.
    EXPECT_EQ(private_dir.parent_path(), tmp_);
    // Named after this process, so that a later run can tell whether its maker still runs.
    const std::string owned = "tovu-baseline-" + std::to_string(::getpid()) + "-";
    EXPECT_EQ(private_dir.filename().string().rfind(owned, 0), 0u);
    // mkdtemp replaces the six X's of the pattern, so the name is the prefix plus exactly six
    // characters.
    EXPECT_EQ(private_dir.filename().string().size(), owned.size() + 6);
    struct stat st {};
    ASSERT_EQ(::stat(private_dir.c_str(), &st), 0);
    // Only the owner may enter the private directory.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::ifstream in(path / "a.txt");
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "one");

    // dbt leaves compiled files behind in the checkout; they go with it.
    std::ofstream(path / ".gitignore") << "target/\n";
    // Ignored and modified files make a plain `git worktree remove` refuse; the guard's removal
    // must take them anyway.
    fs::create_directories(path / "target");
    std::ofstream(path / "target" / "manifest.json") << "{}";
    std::ofstream(path / "a.txt") << "modified";

    // Moving the guard hands over the removal.
    Worktree moved = std::move(*worktree);
    // Moving is not a release: the checkout stays until `moved` is destroyed at the closing brace,
    // and the moved-from guard then does nothing.
    EXPECT_TRUE(fs::exists(path));
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(private_dir));
  auto list = run_git(repo(), {"worktree", "list", "--porcelain"});
  ASSERT_TRUE(list.has_value());
  // git's own list no longer names the checkout, so it was unregistered as well as deleted.
  EXPECT_EQ(list->out.find(path.string()), std::string::npos) << list->out;
}

TEST_F(GitTest, WorktreeFailures) {
  EnvOverride tmpdir("TMPDIR", tmp_.string());
  // A well-formed id that names no commit, so git itself fails and the message ends with its
  // "fatal:" text.
  auto bad = create_worktree(repo(), "0123456789abcdef0123456789abcdef01234567");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind(), GitError::Kind::WorktreeFailed);
  EXPECT_EQ(bad.error().message().rfind("could not create a git worktree for commit "
                                        "0123456789abcdef0123456789abcdef01234567 in " +
                                            repo().string() + ": fatal: ",
                                        0),
            0u)
      << bad.error().message();
  // Nothing is left behind in the temporary directory.
  for (const auto& entry : fs::directory_iterator(tmp_)) {
    // The failed attempt removed the private directory it had created before git ran.
    EXPECT_EQ(entry.path().filename().string().find("tovu-baseline-"), std::string::npos);
  }

  {
    // mkdtemp fails under a missing directory, so the error carries the operating system's text
    // instead of git's.
    EnvOverride missing_tmp("TMPDIR", (tmp_ / "absent").string());
    auto no_tmp = create_worktree(repo(), head());
    ASSERT_FALSE(no_tmp.has_value());
    EXPECT_EQ(no_tmp.error().message(), "could not create a git worktree for commit " + head() +
                                            " in " + repo().string() +
                                            ": No such file or directory (os error 2)");
  }

  // Read before PATH changes: `head()` runs git too, which could not start afterwards.
  const std::string commit_id = head();
  fs::create_directories(tmp_ / "empty-path");
  // With PATH naming only an empty directory git cannot be started, which is GitUnavailable rather
  // than WorktreeFailed.
  EnvOverride path("PATH", (tmp_ / "empty-path").string());
  auto no_git = create_worktree(repo(), commit_id);
  ASSERT_FALSE(no_git.has_value());
  EXPECT_EQ(no_git.error().kind(), GitError::Kind::GitUnavailable);
  EXPECT_EQ(no_git.error().message(),
            "could not run git -- is it installed and on PATH? (No such file or directory (os "
            "error 2))");
}

TEST_F(GitTest, ARelativeTemporaryDirectoryIsTakenFromTheCurrentDirectory) {
  fs::create_directories(tmp_ / "start" / "scratch");
  const fs::path saved = fs::current_path();
  // TMPDIR will be relative to this directory; the test changes back before checking, so the path
  // must have been made absolute at creation.
  fs::current_path(tmp_ / "start");
  fs::path path;
  {
    EnvOverride tmpdir("TMPDIR", "scratch");
    auto worktree = create_worktree(repo(), head());
    // Restored before any assertion can leave the test with the process in another directory.
    fs::current_path(saved);
    ASSERT_TRUE(worktree.has_value()) << worktree.error().message();
    path = worktree->path();
    // The grandparent is start/scratch, so the relative TMPDIR was read against the current
    // directory, not the repository git ran in.
    EXPECT_EQ(path.parent_path().parent_path(), tmp_ / "start" / "scratch");
    EXPECT_TRUE(fs::exists(path / "a.txt"));
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::is_empty(tmp_ / "start" / "scratch"));
  // Nothing landed in the repository.
  auto status = run_git(repo(), {"status", "--porcelain", "--ignored"});
  ASSERT_TRUE(status.has_value());
  // Empty even with --ignored: nothing was created inside the repository.
  EXPECT_EQ(status->out, "");
}

TEST_F(GitTest, ReleasingAWorktreeThatIsAlreadyGoneIsQuietAndForgetsIt) {
  EnvOverride tmpdir("TMPDIR", tmp_.string());
  fs::path path;
  {
    auto worktree = create_worktree(repo(), head());
    ASSERT_TRUE(worktree.has_value()) << worktree.error().message();
    path = worktree->path();
    // Deletes the private directory and the checkout inside it while git still has the checkout
    // registered.
    fs::remove_all(worktree->path().parent_path());
    // The destructor runs git, which fails; nothing is reported and nothing throws.
  }
  // git no longer lists the checkout, so such leftovers do not pile up.
  auto list = run_git(repo(), {"worktree", "list", "--porcelain"});
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->out.find(path.string()), std::string::npos) << list->out;
  // git keeps a checkout's record under worktrees/ by the checkout directory's name, here
  // "worktree"; its absence shows the record was pruned.
  EXPECT_FALSE(fs::exists(repo() / ".git" / "worktrees" / "worktree"));
}

// A process id that no process has: one of a child that has ended.
pid_t ended_process() {
  // The child exits at once; reaping it frees its id, which stays unused until the system hands it
  // out again.
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// tovu killed outright leaves its checkout registered and on disk; a later run removes it, and
// only those of processes that are gone.
TEST_F(GitTest, CheckoutsOfEndedProcessesAreRemoved) {
  const fs::path temp = tmp_ / "tmp";
  const fs::path other_temp = tmp_ / "other-tmp";
  fs::create_directories(temp);
  fs::create_directories(other_temp);
  EnvOverride tmpdir("TMPDIR", temp.string());
  const std::string dead = std::to_string(ended_process());
  // The test's parent process runs for the whole test, so its id marks a checkout still in use.
  const std::string running = std::to_string(::getppid());
  const fs::path abandoned = temp / ("tovu-baseline-" + dead + "-aB3xYz");
  const fs::path elsewhere = other_temp / ("tovu-baseline-" + dead + "-Qq1234");
  const fs::path in_use = temp / ("tovu-baseline-" + running + "-aB3xYz");
  const fs::path half_made = temp / ("tovu-baseline-" + dead + "-zzzzzz");  // killed before git ran
  // Seven characters follow the last dash, not six, so the name does not match and the directory
  // is left alone.
  const fs::path not_ours = temp / ("tovu-baseline-" + dead + "-toolong");
  for (const fs::path& dir : {abandoned, elsewhere, in_use}) {
    // Registered checkouts under both temporary directories; only those under TMPDIR can be found
    // by scanning it.
    git("worktree add -q --detach '" + (dir / "worktree").string() + "' HEAD");
  }
  fs::create_directories(half_made);
  fs::create_directories(not_ours);

  remove_abandoned_worktrees(repo());

  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_FALSE(fs::exists(elsewhere));  // found through git's list
  EXPECT_FALSE(fs::exists(half_made));
  // The running process's checkout keeps its files.
  EXPECT_TRUE(fs::exists(in_use / "worktree" / "a.txt"));
  EXPECT_TRUE(fs::exists(not_ours));
  auto list = run_git(repo(), {"worktree", "list", "--porcelain"});
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->out.find(abandoned.string()), std::string::npos) << list->out;
  EXPECT_EQ(list->out.find(elsewhere.string()), std::string::npos) << list->out;
  EXPECT_NE(list->out.find(in_use.string()), std::string::npos) << list->out;
}

TEST(GitOutput, TrimmedOutputDecodesLossilyAndTrimsUnicodeBlanks) {
  // The no-break space U+00A0 is Unicode white space, so it is trimmed along with the ASCII
  // blanks.
  EXPECT_EQ(trimmed_output("\xc2\xa0 abc\n\t"), "abc");
  // An invalid byte becomes the replacement character U+FFFD rather than causing a failure.
  EXPECT_EQ(trimmed_output("a\xffz\n"), "a\xef\xbf\xbdz");
  EXPECT_EQ(trimmed_output(""), "");
}

}  // namespace
}  // namespace tovu::git
