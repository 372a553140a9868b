/*
 * Supplies fixed bodies for parser methods: they ignore their inputs and report failure or a
 * neutral value. Lookups give -1 or -2, and the CommandParser methods give -9 without touching
 * blocks, names or results. C++ allows one definition of a non-inline function in a program, so a
 * method that gains a working body elsewhere must lose its line here.
 */
#include "commands/command_parser.h"

// Temporary: operations still being written.
namespace OrvaDrivers {

// type is set as well as the result, the same outcome as a name that matches no command.
int CommandParserBase::GetCommandType(const std::string&, command_t& type) { type = -1; return -1; }
int CommandParserBase::GetChlType(const std::string&) { return -2; }
int CommandParserBase::GetAddress(const std::string&, int) { return -2; }
int CommandParserBase::GetDataType(const std::string&, int) { return -2; }
void CommandParserBase::ClearBlock(ScriptDynBlock&) {}
int CommandParserBase::GetDataBaseType(int) { return -2; }
int CommandParserBase::GetDataLen(int, int, int) { return 0; }
int CommandParserBase::GetValue(const std::string&, int, double&, std::string&) { return 0; }
int CommandParserBase::SetValue(const std::string&, double, const std::string&) { return 0; }
// WritePV takes a result of 0 as a bad argument.
int CommandParserBase::GenerateNames(const std::string&, std::vector<std::string>&, int) { return 0; }
// A count converted here is 0, which ParseListHead and ReadBlock refuse because they need at least
// 1.
int32_t CommandParserBase::ToInt(double) { return 0; }

// Callers that test for a result below 0 treat -9 as an error and pass it on unchanged.
int CommandParser::Execute(const char*, std::vector<ScriptDynBlock>&, std::string&) { return -9; }
int CommandParser::ExecuteWrite(const std::string&, std::vector<ScriptDynBlock>&, std::string&) { return -9; }
int CommandParser::ExecuteRead(const std::string&, std::vector<ScriptDynBlock>&, std::string&) { return -9; }
int CommandParser::ExecuteWriteP(const std::string&, std::vector<ScriptDynBlock>&, std::string&) { return -9; }
int CommandParser::ExecuteReadP(const std::string&, std::vector<ScriptDynBlock>&, std::string&) { return -9; }
int CommandParser::ExecuteWritePV(const std::string&, std::vector<ScriptDynBlock>&, std::string&) { return -9; }
int CommandParser::ExecuteReadPV(const std::string&, std::vector<ScriptDynBlock>&, std::string&) { return -9; }
int CommandParser::ExecuteWriteBlock(const std::string&, std::vector<ScriptDynBlock>&, std::string&) { return -9; }
int CommandParser::ExecuteReadBlock(const std::string&, std::vector<ScriptDynBlock>&, std::string&) { return -9; }
int CommandParser::ExecuteSetComm(const std::string&, ICommunication*) { return -9; }
int CommandParser::ExecuteGetComm(const std::string&, ICommunication*) { return -9; }
int CommandParser::ExecuteSetId(const std::string&, Property&) { return -9; }
int CommandParser::ExecuteGetId(const std::string&, const Property&) { return -9; }
int CommandParser::Write(const std::string&, parameter_t&, std::string&) { return -9; }
int CommandParser::Read(const std::string&, parameter_t&, std::string&) { return -9; }
int CommandParser::WriteP(const std::string&, parameter_t&, std::string&) { return -9; }
int CommandParser::ReadP(const std::string&, parameter_t&, std::string&) { return -9; }
int CommandParser::WritePV(const std::string&, parameter_t&, std::string&) { return -9; }
int CommandParser::ReadPV(const std::string&, parameter_t&, std::string&) { return -9; }
int CommandParser::WriteBlock(const std::string&, parameter_t&, std::string&) { return -9; }
int CommandParser::ReadBlock(const std::string&, parameter_t&, std::string&) { return -9; }
int CommandParser::MakeReadPScriptBlock(const parameter_t&, std::vector<ScriptDynBlock>&) { return -9; }
int CommandParser::MakeWritePScriptBlock(parameter_t&, std::vector<ScriptDynBlock>&) { return -9; }

} // namespace OrvaDrivers
