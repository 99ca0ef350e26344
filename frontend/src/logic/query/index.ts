export * from "./model";
export * from "./filters";
export * from "./provider";
