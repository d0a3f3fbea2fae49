/*
 * Checks how a repository URL becomes a folder name, and how clone_repo runs git and reports what
 * went wrong. The naming cases are a plain table; the cloning tests share a fixture that uses the
 * real git to build a bare repository in a temporary folder, so a clone needs no network. Tests
 * that put a fake git, or none, on PATH do so after that setup, which depends on the real one.
 * Messages are compared as text, so rewording one breaks a test.
 */
#include "workspace/clone.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_home.hpp"
#include "sys/process.hpp"

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TempHome;

// The error text of a result, or "<ok>" for a success.
template <class T>
std::string error_of(const Result<T>& result) {
  return result ? "<ok>" : result.error();
}

TEST(CloneFolderName, DerivedFromTheLastSegment) {
  struct Case {
    const char* url;
    const char* name;  // nullptr: refused
  };
  const Case cases[] = {
      {"  https://host/team/proj.git/  ", "proj"},
      {"https://host/proj.git.git", "proj"},
      {"git@host:team/proj.git", "proj"},
      {"proj.git", "proj"},
      {"just-a-name", "just-a-name"},
      {"https://host/a b", "a b"},
      {"https://host/.git", nullptr},
      {"", nullptr},
      {"  ///  ", nullptr},
      {".git.git", nullptr},
  };
  for (const auto& c : cases) {
    auto name = clone_folder_name(c.url);
    if (c.name)
      EXPECT_EQ(name.value_or("<refused>"), c.name) << c.url;
    else
      EXPECT_EQ(error_of(name), "URL de dépôt invalide.") << c.url;
  }
}

class CloneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the system configuration and with a fixed identity, the commit below does not depend
    // on how the machine's git is set up; git refuses to commit when it has no identity.
    env.set("GIT_CONFIG_NOSYSTEM", "1");
    env.set("GIT_AUTHOR_NAME", "Test");
    env.set("GIT_AUTHOR_EMAIL", "test@example.org");
    env.set("GIT_COMMITTER_NAME", "Test");
    env.set("GIT_COMMITTER_EMAIL", "test@example.org");
    fs::create_directories(dir / "parent");
    // A bare repository with one commit, the way a server holds it.
    git({"init", "-q", (dir / "work").string()});
    std::ofstream(dir / "work" / "README") << "hello\n";
    git({"-C", (dir / "work").string(), "add", "README"});
    git({"-C", (dir / "work").string(), "commit", "-q", "-m", "first"});
    git({"clone", "-q", "--bare", (dir / "work").string(), (dir / "proj.git").string()});
  }
  // A failed run is recorded without stopping the test and gives "", so a comparison with the
  // output fails as well.
  std::string git(std::vector<std::string> args) {
    auto run = run_process(git_command(std::move(args)));
    EXPECT_TRUE(run && run->succeeded()) << (run ? run->err : run.error());
    return run ? run->out : "";
  }
  // A folder holding only a fake git that records that it ran.
  fs::path fake_git(const std::string& script) {
    fs::path bin = dir / "fake-bin";
    fs::create_directories(bin);
    // The marker is touched before the script's own lines, so even "exit 128" leaves proof that
    // git was started.
    std::ofstream(bin / "git") << "#!/bin/sh\ntouch \"" << (dir / "git-ran").string() << "\"\n" << script << "\n";
    fs::permissions(bin / "git", fs::perms::owner_all);
    return bin;
  }

  TempHome home;
  TempDir dir;
  ScopedEnv env;
};

TEST_F(CloneTest, ClonesIntoANewFolderNamedAfterTheRepository) {
  const std::string url = "  " + (dir / "proj.git").string() + "/  ";
  auto cloned = clone_repo(url, (dir / "parent").string());
  ASSERT_TRUE(cloned) << cloned.error();
  EXPECT_EQ(*cloned, (dir / "parent" / "proj").string());
  EXPECT_TRUE(fs::exists(dir / "parent/proj/README"));
  // git got the URL trimmed, with its final "/".
  EXPECT_EQ(git({"-C", *cloned, "config", "remote.origin.url"}), (dir / "proj.git").string() + "/\n");

  // The folder made by the first clone is now in the way. The message shows a single "/" before
  // "proj", although the parent was given with one at its end.
  auto with_slash = clone_repo((dir / "proj.git").string(), (dir / "parent").string() + "/");
  EXPECT_EQ(error_of(with_slash), "Le dossier « " + (dir / "parent" / "proj").string() + " » existe déjà.");
}

TEST_F(CloneTest, AnExistingDestinationStopsBeforeGit) {
  // A plain file blocks the name just as a folder does.
  std::ofstream(dir / "parent" / "proj") << "a file";
  env.prepend_path(fake_git("exit 0"));
  auto refused = clone_repo("https://host/proj.git", (dir / "parent").string());
  EXPECT_EQ(error_of(refused), "Le dossier « " + (dir / "parent/proj").string() + " » existe déjà.");
  EXPECT_FALSE(fs::exists(dir / "git-ran"));
}

TEST_F(CloneTest, AUrlThatLooksLikeAnOptionIsNeverOne) {
  const fs::path marker = dir / "pwned";
  // Taken as an option, this text would have git run touch and create the marker.
  const std::string url = "--upload-pack=touch " + marker.string() + ";";
  auto cloned = clone_repo(url, (dir / "parent").string());
  ASSERT_FALSE(cloned);
  // git read the text as the repository to clone, not as an option.
  EXPECT_NE(cloned.error().find("repository '" + url + "' does not exist"), std::string::npos) << cloned.error();
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(CloneTest, GitFailures) {
  auto missing = clone_repo((dir / "nothing-here.git").string(), (dir / "parent").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "fatal: repository '" + (dir / "nothing-here.git").string() + "' does not exist");

  {
    ScopedEnv path;
    // This git fails without printing anything, and the error is then empty: no text is made up
    // for it.
    path.prepend_path(fake_git("exit 128"));
    EXPECT_EQ(error_of(clone_repo("https://host/quiet.git", (dir / "parent").string())), "");
  }
  {
    ScopedEnv path;
    // The folder named here is never created, so the search for git ends with ENOENT, whose text
    // closes the message.
    path.set("PATH", (dir / "empty-bin").string());
    EXPECT_EQ(error_of(clone_repo("https://host/x.git", (dir / "parent").string())),
              "git introuvable ou erreur : No such file or directory");
  }
}

}  // namespace
}  // namespace varnolt
