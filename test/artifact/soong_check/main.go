// soong_check loads every Android.bp of a tree together into Soong's own
// cc test context, as Soong from Android 9 on reads a whole tree, with a
// stand-in libcutils module. It fails on any error Soong reports (an unknown
// property, a bad value, a missing dependency, a module defined twice) and,
// unlike the test context's default, on any path a module names that does
// not exist. It prints as JSON each module named libtavrix_sensor_debug
// (source or prebuilt) with, per shared variant, what it is built or copied
// from: sources, compile and link flags, the shared libraries it depends on
// (its DT_NEEDED set), start files, the partition it installs to and the
// files it installs there.
//
//	soong_check [-device arm64+arm|arm64] [-scratch DIR] TREE
//
// The device is the test context's arm64 + arm one, or arm64 with no
// 32-bit target (no secondary architecture), as 64-bit-only products are.
// The test context's scratch folder is made in DIR (default /tmp; Soong
// clears the environment as it starts, so TMPDIR is never read) and
// removed on every exit.
package main

import (
	"encoding/json"
	"flag"
	"fmt"
	"io/ioutil"
	"os"
	"path/filepath"
	"reflect"
	"sort"
	"strings"
	"unsafe"

	"github.com/google/blueprint"

	"android/soong/android"
	"android/soong/cc"
)

// What the tree provides: libcutils as the platform defines it for vendor
// modules.
const platformModules = `
cc_library {
    name: "libcutils",
    vendor_available: true,
    nocrt: true,
    system_shared_libs: [],
    stl: "none",
}
`

const name = "libtavrix_sensor_debug"

type variant struct {
	Arch      string   `json:"arch"`
	Sources   []string `json:"sources"`
	CFlags    []string `json:"cflags"`
	LdFlags   []string `json:"ldflags"`
	Needed    []string `json:"needed"`
	CrtBegin  string   `json:"crt_begin"`
	Stripped  bool     `json:"stripped"`
	Installed string   `json:"installed"`
	Files     []string `json:"files"`
}

type module struct {
	Dir      string              `json:"dir"`
	Type     string              `json:"type"`
	Variants map[string]*variant `json:"variants"`
}

// buildDir is the test context's scratch folder; fail removes it too, as
// os.Exit runs no deferred call.
var buildDir string

func fail(format string, args ...interface{}) {
	fmt.Fprintf(os.Stderr, "soong_check: "+format+"\n", args...)
	if buildDir != "" {
		os.RemoveAll(buildDir)
	}
	os.Exit(1)
}

// strictPaths makes a missing source path an error, as in a real build;
// the test context allows them so that its own tests need no files.
func strictPaths(config android.Config) {
	c := reflect.ValueOf(config).Field(0).Elem()
	f := c.FieldByName("testAllowNonExistentPaths")
	*(*bool)(unsafe.Pointer(f.UnsafeAddr())) = false
}

func main() {
	device := flag.String("device", "arm64+arm", "arm64+arm or arm64")
	scratch := flag.String("scratch", "/tmp", "where the scratch folder is made")
	flag.Parse()
	if flag.NArg() != 1 || (*device != "arm64+arm" && *device != "arm64") {
		fail("usage: soong_check [-device arm64+arm|arm64] [-scratch DIR] TREE")
	}
	tree := flag.Arg(0)
	files := map[string][]byte{}
	var blueprints []string
	err := filepath.Walk(tree, func(path string, info os.FileInfo, err error) error {
		if err != nil || info.IsDir() {
			return err
		}
		rel, _ := filepath.Rel(tree, path)
		if rel == "Android.bp" {
			return fmt.Errorf("%s: the tree's root holds the stand-in platform modules", path)
		}
		data, err := ioutil.ReadFile(path)
		files[rel] = data
		if info.Name() == "Android.bp" {
			blueprints = append(blueprints, rel)
		}
		return err
	})
	if err != nil {
		fail("%v", err)
	}
	sort.Strings(blueprints)
	// The files the test context's own platform modules name.
	for _, f := range []string{"libc.map.txt", "libm.map.txt", "libdl.map.txt",
		"prebuilts/ndk/current/sources/cxx-stl/llvm-libc++/libs/placeholder"} {
		files[f] = nil
	}
	buildDir, err = ioutil.TempDir(*scratch, "soong_check")
	if err != nil {
		fail("%v", err)
	}
	defer os.RemoveAll(buildDir)

	config := cc.TestConfig(buildDir, android.Android, nil, platformModules, files)
	if *device == "arm64" {
		config.Targets[android.Android] = config.Targets[android.Android][:1]
		config.TestProductVariables.DeviceSecondaryArch = nil
		config.TestProductVariables.DeviceSecondaryArchVariant = nil
	}
	strictPaths(config)
	ctx := cc.CreateTestContext()
	ctx.Register(config)
	if _, errs := ctx.ParseFileList(".", append([]string{"Android.bp"}, blueprints...)); len(errs) > 0 {
		fail("%v", errs)
	}
	if _, errs := ctx.PrepareBuildActions(config); len(errs) > 0 {
		fail("%v", errs)
	}

	modules := map[string]*module{}
	var keys []string
	ctx.VisitAllModules(func(m blueprint.Module) {
		n := ctx.ModuleName(m)
		if n != name && n != "prebuilt_"+name {
			return
		}
		sub := ctx.ModuleSubDir(m)
		if !strings.HasSuffix(sub, "_shared") || !strings.HasPrefix(sub, "android_") {
			return
		}
		if c, ok := m.(*cc.Module); ok && !c.Enabled() {
			return
		}
		key := ctx.ModuleDir(m) + ":" + n
		if modules[key] == nil {
			modules[key] = &module{Dir: ctx.ModuleDir(m), Type: ctx.ModuleType(m), Variants: map[string]*variant{}}
			keys = append(keys, key)
		}
		v := &variant{Arch: strings.Split(sub, "_")[1], Installed: "system"}
		modules[key].Variants[sub] = v
		tm := ctx.ModuleForTests(n, sub)
		if ld := tm.MaybeRule("ld"); ld.Rule != nil {
			v.LdFlags = strings.Fields(ld.Args["ldFlags"])
			v.CrtBegin = ld.Args["crtBegin"]
		}
		// The module's own flags are module variables, which the rule names.
		vars := map[string]string{}
		if mod, ok := m.(interface{ VariablesForTests() map[string]string }); ok {
			vars = mod.VariablesForTests()
		}
		if c := tm.MaybeRule("cc"); c.Rule != nil {
			v.Sources = append(v.Sources, c.Input.Rel())
			v.CFlags = strings.Fields(strings.NewReplacer("$cflags", vars["cflags"], "$cppflags", vars["cppflags"]).
				Replace(c.Args["cFlags"]))
		}
		// A prebuilt's file, and whether Soong strips it before installing.
		if c, ok := m.(*cc.Module); ok && c.Prebuilt() != nil && c.UnstrippedOutputFile() != nil {
			v.Sources = []string{c.UnstrippedOutputFile().String()}
			v.Stripped = tm.MaybeRule("strip").Rule != nil
		}
		// Shared library dependencies, which become DT_NEEDED entries.
		ctx.VisitDirectDeps(m, func(dep blueprint.Module) {
			if _, ok := dep.(*cc.Module); ok && strings.Contains(ctx.ModuleSubDir(dep), "_shared") {
				v.Needed = append(v.Needed, ctx.ModuleName(dep)+".so")
			}
		})
		sort.Strings(v.Needed)
		v.Needed = uniq(v.Needed)
		if mod, ok := m.(interface{ SocSpecific() bool }); ok && mod.SocSpecific() {
			v.Installed = "vendor"
		}
		// The files installed on the device, from the product folder down
		// (partition, folder and name: vendor/lib64/libfoo.so).
		if mod, ok := m.(android.Module); ok {
			for _, p := range mod.FilesToInstall() {
				rel := p.String()
				if i := strings.Index(rel, "/target/product/"); i >= 0 {
					rel = rel[i+len("/target/product/"):]
					rel = rel[strings.Index(rel, "/")+1:]
				}
				v.Files = append(v.Files, rel)
			}
		}
	})
	out := []*module{}
	sort.Strings(keys)
	for _, k := range keys {
		out = append(out, modules[k])
	}
	text, _ := json.MarshalIndent(out, "", "  ")
	fmt.Println(string(text))
}

func uniq(s []string) []string {
	var out []string
	for i, x := range s {
		if i == 0 || s[i-1] != x {
			out = append(out, x)
		}
	}
	return out
}
