using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text.RegularExpressions;
using NUnit.Framework;

namespace Orvel.Tests
{
    // Each P/Invoke declaration against its prototype in include/orvel.h: the
    // same nineteen names, each argument's and the result's width and
    // signedness, stdcall, exact spelling, the library named "orvel".
    [TestFixture]
    public class Declarations
    {
        private static readonly Dictionary<string, Type> CTypes = new Dictionary<string, Type>
        {
            { "int32_t", typeof(int) }, { "uint32_t", typeof(uint) }, { "void", typeof(void) },
        };

        private static Dictionary<string, Type[]> Prototypes()
        {
            string header = Environment.GetEnvironmentVariable("ORVEL_HEADER");
            Assert.IsNotNull(header, "ORVEL_HEADER names include/orvel.h");
            var prototypes = new Dictionary<string, Type[]>();
            var api = new Regex(@"ORVEL_API\s+(\w+)\s+ORVEL_CALL\s+(\w+)\(([^)]*)\);");
            foreach (Match m in api.Matches(File.ReadAllText(header)))
            {
                var types = new List<Type> { CTypes[m.Groups[1].Value] };
                foreach (string parameter in m.Groups[3].Value.Split(','))
                    types.Add(CTypes[parameter.Trim().Split(' ')[0]]);
                prototypes.Add(m.Groups[2].Value, types.ToArray());
            }
            return prototypes;
        }

        private static MethodInfo[] Imports()
        {
            Type native = typeof(Board).Assembly.GetType("Orvel.NativeMethods", true);
            Assert.IsFalse(native.IsPublic, "the raw declarations stay internal");
            return native.GetMethods(BindingFlags.Static | BindingFlags.NonPublic | BindingFlags.Public)
                         .Where(m => (m.Attributes & MethodAttributes.PinvokeImpl) != 0).ToArray();
        }

        [Test]
        public void TheNineteenNamesOfTheHeader()
        {
            var header = Prototypes().Keys.OrderBy(n => n, StringComparer.Ordinal).ToArray();
            var imported = Imports().Select(m => m.Name).OrderBy(n => n, StringComparer.Ordinal).ToArray();
            Assert.AreEqual(19, header.Length);
            CollectionAssert.AreEqual(header, imported);
        }

        [Test]
        public void EachDeclarationHasThePrototypesTypes()
        {
            var prototypes = Prototypes();
            foreach (MethodInfo import in Imports())
            {
                Type[] expected = prototypes[import.Name];
                var actual = new[] { import.ReturnType }.Concat(import.GetParameters().Select(p => p.ParameterType)).ToArray();
                CollectionAssert.AreEqual(expected, actual, import.Name + ": result, then the arguments");
            }
        }

        [Test]
        public void EachDeclarationIsStdcallByExactNameFromOrvel()
        {
            foreach (MethodInfo import in Imports())
            {
                var dll = (DllImportAttribute)import.GetCustomAttributes(typeof(DllImportAttribute), false).Single();
                Assert.AreEqual("orvel", dll.Value, import.Name);
                Assert.AreEqual(CallingConvention.StdCall, dll.CallingConvention, import.Name);
                Assert.IsTrue(dll.ExactSpelling, import.Name);
                Assert.AreEqual(import.Name, dll.EntryPoint ?? import.Name, import.Name);
                Assert.IsFalse(import.IsPublic, import.Name + " stays internal");
            }
        }
    }
}
